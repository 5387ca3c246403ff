import { useTranslator } from '../../shell/i18n';
import { formatCount, num } from './format';
import { acceptObject, useAdminData } from './refresh';
import { listOf, type CatalogShape, type ShapeCatalog } from './types';
import { AdminSkeleton, EmptyNotice, ErrorNotice, PageHeader } from './widgets';

/**
 * A shape view from the backend's SVG text, shown only as an image: an SVG document in an img
 * element runs no script, takes no pointer events as part of the page and loads nothing.
 */
export function svgImageSource(svg: string): string {
  return `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`;
}

function View({ svg, label }: { svg: string | undefined; label: string }) {
  return (
    <figure className="flex flex-col items-center gap-1">
      {svg ? (
        <img src={svgImageSource(svg)} alt="" width={80} height={80} className="h-20 w-20 rounded bg-black" draggable={false} />
      ) : (
        <div data-empty-view className="h-20 w-20 rounded bg-white/5" />
      )}
      <figcaption className="text-[10px] text-white/35">{label}</figcaption>
    </figure>
  );
}

export function ShapeCard({ shape }: { shape: CatalogShape }) {
  const t = useTranslator('admin');
  const facts = [
    shape.category || '',
    t('shapes.pts', { count: formatCount(num(shape.count)) }),
    num(shape.request_count) > 0 ? t('shapes.req', { count: formatCount(num(shape.request_count)) }) : '',
    shape.source || '',
  ].filter(Boolean);
  return (
    <div data-shape={shape.name} className="rounded-xl border border-white/10 bg-white/[0.03] p-4">
      <div className="flex gap-3">
        <View svg={shape.svg_front} label={t('shapes.front')} />
        <View svg={shape.svg_side} label={t('shapes.side')} />
        <View svg={shape.svg_top} label={t('shapes.top')} />
      </div>
      <h3 dir="auto" className="mt-3 wrap-anywhere text-sm text-white">{shape.display_name || shape.name}</h3>
      <p data-facts className="mt-1 wrap-anywhere text-xs text-white/40">
        {facts.join(' · ')}
      </p>
    </div>
  );
}

function Section({ title, shapes }: { title: string; shapes: CatalogShape[] }) {
  if (shapes.length === 0) return null;
  return (
    <section className="mt-8">
      <h2 className="mb-3 text-[10px] uppercase tracking-widest text-white/50">
        {title} <span className="ms-1 text-white/30">{shapes.length}</span>
      </h2>
      <div className="grid grid-cols-1 gap-3 md:grid-cols-2 lg:grid-cols-3">
        {shapes.map((shape, i) => (
          <ShapeCard key={`${shape.name}-${i}`} shape={shape} />
        ))}
      </div>
    </section>
  );
}

/** The particle shape catalog: global shapes and user shapes not yet promoted. */
export default function AdminShapes() {
  const t = useTranslator('adminShapes');
  const ta = useTranslator('admin');
  const { data, loading } = useAdminData('/admin/shapes/catalog', acceptObject<ShapeCatalog>);
  if (loading) return <AdminSkeleton />;
  if (!data) return <ErrorNotice message={t('failedCatalog')} />;
  const globals = listOf<CatalogShape>(data.globals);
  const userOnly = listOf<CatalogShape>(data.user_only);
  return (
    <div data-testid="admin-shapes">
      <PageHeader label={t('shapeCatalog')} count={globals.length + userOnly.length}>
        {userOnly.length > 0 && (
          <p data-testid="shape-breakdown" className="mt-1 text-xs text-white/40">
            {t('catalogBreakdown', { globals: formatCount(globals.length), userOnly: formatCount(userOnly.length) })}
          </p>
        )}
      </PageHeader>
      {globals.length + userOnly.length === 0 && <EmptyNotice message={t('noShapes')} />}
      <Section title={ta('shapes.globalCatalog')} shapes={globals} />
      <Section title={ta('shapes.userNotPromoted')} shapes={userOnly} />
    </div>
  );
}
