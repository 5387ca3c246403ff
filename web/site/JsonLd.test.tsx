import { render, waitFor } from '@testing-library/react';
import { HelmetProvider } from 'react-helmet-async';
import { describe, expect, it } from 'vitest';
import { JsonLd, serializeJsonLd } from './JsonLd';

const scripts = () => [...document.querySelectorAll('script[type="application/ld+json"]')].map((s) => s.textContent ?? '');

describe('structured data', () => {
  it('text can never close its script element, and still parses to the same value', () => {
    const value = { name: '</script><script>alert(1)</script>', note: 'a & b > c <!-- \u2028\u2029' };
    const text = serializeJsonLd(value);
    expect(text).not.toMatch(/[<>&\u2028\u2029]/);
    expect(JSON.parse(text)).toEqual(value);
  });

  it('adds one script per object in list order, and exactly one for a single object', async () => {
    const view = render(
      <HelmetProvider>
        <JsonLd schema={[{ '@type': 'Organization' }, { '@type': 'SoftwareApplication' }, { '@type': 'WebSite' }]} />
      </HelmetProvider>,
    );
    await waitFor(() => expect(scripts().map((s) => JSON.parse(s)['@type'])).toEqual(['Organization', 'SoftwareApplication', 'WebSite']));
    view.unmount();
    render(
      <HelmetProvider>
        <JsonLd schema={{ '@type': 'FAQPage' }} />
      </HelmetProvider>,
    );
    await waitFor(() => expect(scripts()).toEqual(['{"@type":"FAQPage"}']));
  });
});
