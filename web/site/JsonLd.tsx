import { Helmet } from 'react-helmet-async';

export type Schema = Readonly<Record<string, unknown>>;

/**
 * Compact JSON that is safe inside a script element: "<" (so no "</script>" or "<!--" can end
 * or change the element), ">" and "&" as JSON escapes, and the two line separators that older
 * script parsers treat as line ends. The value it parses to is unchanged.
 */
export function serializeJsonLd(schema: Schema): string {
  return JSON.stringify(schema)
    .replace(/</g, '\\u003c')
    .replace(/>/g, '\\u003e')
    .replace(/&/g, '\\u0026')
    .replace(/\u2028/g, '\\u2028')
    .replace(/\u2029/g, '\\u2029');
}

/** Structured data: one "application/ld+json" script in the document head per object, in order. */
export function JsonLd({ schema }: { schema: Schema | readonly Schema[] }) {
  const list: readonly Schema[] = Array.isArray(schema) ? schema : [schema as Schema];
  return (
    <Helmet>
      {list.map((item, i) => (
        <script key={i} type="application/ld+json">
          {serializeJsonLd(item)}
        </script>
      ))}
    </Helmet>
  );
}
