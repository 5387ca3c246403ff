// The entity graph.
export {
  addRelationship,
  deleteEntity,
  listEntities,
  listRelationships,
  rankEntities,
  relationshipKey,
  saveEntity,
  topEntities,
  type Entity,
  type EntityInput,
  type Relationship,
} from './graph';
