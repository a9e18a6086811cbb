// A tiny static file server on a free loopback port, for browser tests of a page that is not served by
// fourinarow-server. Only GET and HEAD; files outside the root are refused; every request is recorded.
//
//   const server = await ServeDirectory('/path/to/dir');   // server.url = 'http://127.0.0.1:PORT/'
//   ...; await server.close();
import { createReadStream } from 'node:fs';
import { stat } from 'node:fs/promises';
import { createServer } from 'node:http';
import path from 'node:path';

export const MIME_TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.json': 'application/json',
  // WebAssembly.instantiateStreaming refuses any other type.
  '.wasm': 'application/wasm',
  '.data': 'application/octet-stream',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.ttf': 'font/ttf',
  '.wav': 'audio/wav',
  '.ogg': 'audio/ogg',
  '.css': 'text/css; charset=utf-8',
};

// Serves ROOT. options.headers: extra response headers for every file (e.g. cross-origin isolation).
// Resolves once the server listens; `requests` lists { method, path, status } in arrival order.
export async function ServeDirectory(root, options = {}) {
  const rootDir = path.resolve(root);
  const requests = [];
  const server = createServer(async (req, res) => {
    const record = { method: req.method, path: req.url, status: 0 };
    requests.push(record);
    const finish = (status, body = '') => {
      record.status = status;
      res.writeHead(status, { 'Content-Type': 'text/plain; charset=utf-8' });
      res.end(body);
    };
    if (req.method !== 'GET' && req.method !== 'HEAD') {
      finish(405, 'method not allowed\n');
      return;
    }
    let relative;
    try {
      relative = decodeURIComponent(new URL(req.url, 'http://localhost').pathname);
    } catch {
      finish(400, 'bad path\n');
      return;
    }
    if (relative.endsWith('/')) {
      relative += 'index.html';
    }
    const file = path.resolve(rootDir, '.' + relative);
    if (file !== rootDir && !file.startsWith(rootDir + path.sep)) {
      finish(403, 'outside the root\n');
      return;
    }
    let info;
    try {
      info = await stat(file);
    } catch {
      info = null;
    }
    if (info === null || !info.isFile()) {
      finish(404, 'not found\n');
      return;
    }
    record.status = 200;
    res.writeHead(200, {
      'Content-Type': MIME_TYPES[path.extname(file).toLowerCase()] ?? 'application/octet-stream',
      'Content-Length': info.size,
      'Cache-Control': 'no-store',
      ...(options.headers ?? {}),
    });
    if (req.method === 'HEAD') {
      res.end();
      return;
    }
    createReadStream(file).on('error', () => res.destroy()).pipe(res);
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}/`,
    port,
    requests,
    // NOTE: closeAllConnections drops the browser's keep-alive sockets, which would otherwise hold
    // close() open until they time out.
    close: () =>
      new Promise((resolve) => {
        server.close(() => resolve());
        server.closeAllConnections();
      }),
  };
}
