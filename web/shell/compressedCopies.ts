// The build step that writes a Brotli (".br") and a gzip (".gz") copy beside each text file of
// the built front end, for a web server to send the best one a request accepts. The desktop
// program embeds none of them (it stores every file Brotli-compressed already).

import { readdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';
import { brotliCompress, constants, gzip } from 'node:zlib';
import type { Plugin } from 'vite';

const brotli = promisify(brotliCompress);
const gz = promisify(gzip);

/** Scripts, styles, pages, JSON (the catalogs and manifests), SVG and the plain-text site files. */
const TEXT_FILE = /\.(js|mjs|css|html|json|webmanifest|svg|txt|xml)$/;
/** Below this size a copy saves less than a packet. */
export const SMALLEST_COPIED = 1024;
/** Brotli's best quality costs minutes on the multi-megabyte chunks loaded later; they get 7. */
const BEST_QUALITY_UP_TO = 2 << 20;

export type CopyKind = 'br' | 'gz';

/** The compressed copies of `bytes` worth keeping: only those smaller than the file itself. */
export async function compressedCopies(bytes: Buffer): Promise<Partial<Record<CopyKind, Buffer>>> {
  if (bytes.length < SMALLEST_COPIED) return {};
  const [br, gzipped] = await Promise.all([
    brotli(bytes, {
      params: {
        [constants.BROTLI_PARAM_MODE]: constants.BROTLI_MODE_TEXT,
        [constants.BROTLI_PARAM_QUALITY]: bytes.length <= BEST_QUALITY_UP_TO ? constants.BROTLI_MAX_QUALITY : 7,
        [constants.BROTLI_PARAM_SIZE_HINT]: bytes.length,
      },
    }),
    gz(bytes, { level: constants.Z_BEST_COMPRESSION }),
  ]);
  const out: Partial<Record<CopyKind, Buffer>> = {};
  if (br.length < bytes.length) out.br = br;
  if (gzipped.length < bytes.length) out.gz = gzipped;
  return out;
}

async function textFiles(dir: string): Promise<string[]> {
  const entries = await readdir(dir, { withFileTypes: true, recursive: true });
  return entries
    .filter((e) => e.isFile() && TEXT_FILE.test(e.name))
    .map((e) => path.join(e.parentPath, e.name));
}

/** Writes the copies of every text file under `dir`; returns how many files were written. */
export async function writeCompressedCopies(dir: string): Promise<number> {
  let written = 0;
  await Promise.all(
    (await textFiles(dir)).map(async (file) => {
      const copies = await compressedCopies(await readFile(file));
      for (const [kind, bytes] of Object.entries(copies)) {
        await writeFile(`${file}.${kind}`, bytes);
        written += 1;
      }
    }),
  );
  return written;
}

export function compressedCopiesPlugin(): Plugin {
  let outDir = '';
  return {
    name: 'vora-compressed-copies',
    apply: 'build',
    configResolved(config) {
      outDir = path.resolve(config.root, config.build.outDir);
    },
    // Last, once every file (the public folder's and the generated site files too) is written.
    closeBundle: {
      order: 'post',
      sequential: true,
      async handler() {
        await writeCompressedCopies(outDir);
      },
    },
  };
}
