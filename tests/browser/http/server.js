// The loopback server of the browser HTTP check: serves the page (index.html, check.js, check.wasm
// from the folder given) and the routes the checks ask for, on 127.0.0.1 at a free port, and passes
// /v1/... on to a fourinarow-server when HTTP_CHECK_BACKEND names one (HOST:PORT), so the page's
// back-end client speaks to it from its own origin. It prints "URL <address of the page>" once it
// listens and "REPORT <json>" when the page reports, then exits.
//
//   HTTP_CHECK_BACKEND=127.0.0.1:7350 node server.js BUILD_DIR
'use strict';
const http = require('http');
const fs = require('fs');
const path = require('path');

const dir = process.argv[2];
const backend = process.env.HTTP_CHECK_BACKEND || '';
const counts = {};  // tag -> {hits, done, now, most}
const waiting = [];  // responses of /together
const count = (tag) => (counts[tag] = counts[tag] || {hits: 0, done: 0, now: 0, most: 0});
const types = {'.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm'};

function send(response, status, body, type = 'text/plain') {
  response.writeHead(status, {'Content-Type': type, 'Cache-Control': 'no-store'});
  response.end(body);
}

const server = http.createServer((request, response) => {
  const url = new URL(request.url, 'http://127.0.0.1');
  const query = url.searchParams;
  let body = '';
  request.on('data', (chunk) => (body += chunk));
  request.on('end', () => {
    const route = url.pathname;
    if (process.env.HTTP_CHECK_TRACE) console.error(request.method + ' ' + request.url);
    if (route.startsWith('/v1/') && backend) {
      const [host, port] = backend.split(':');
      const forward = http.request({host, port, method: request.method, path: request.url, headers: request.headers},
                                   (answer) => {
                                     response.writeHead(answer.statusCode, answer.headers);
                                     answer.pipe(response);
                                   });
      forward.on('error', (error) => send(response, 502, String(error)));
      forward.end(body);
    } else if (route === '/' || route === '/index.html' || route === '/check.js' || route === '/check.wasm') {
      const file = path.join(dir, route === '/' ? 'index.html' : route.slice(1));
      fs.readFile(file, (error, data) => {
        if (error) return send(response, 404, 'no ' + route);
        send(response, 200, data, types[path.extname(file)]);
      });
    } else if (route === '/slow' || route === '/hold') {
      const c = count(query.get('tag'));
      c.hits++;
      c.now++;
      c.most = Math.max(c.most, c.now);
      setTimeout(() => {
        c.now--;
        c.done++;
        send(response, 200, query.get('ms'));
      }, Number(query.get('ms')));
    } else if (route === '/count') {
      send(response, 200, JSON.stringify(count(query.get('tag'))), 'application/json');
    } else if (route === '/together') {
      waiting.push(response);
      if (waiting.length === 3) waiting.splice(0).forEach((r) => send(r, 200, 'together'));
      else {
        setTimeout(() => {
          const at = waiting.indexOf(response);
          if (at >= 0) send(waiting.splice(at, 1)[0], 200, 'alone');
        }, 8000);
      }
    } else if (route === '/login') {
      setTimeout(() => send(response, 200, 'ticket-7'), 50);
    } else if (route === '/whoami') {
      send(response, 200, request.headers['authorization'] || '');
    } else if (route === '/echo') {
      send(response, 200, [request.method, request.headers['content-type'], request.headers['x-probe'], body].join('|'));
    } else if (route === '/report') {
      send(response, 200, '{}', 'application/json');
      process.stdout.write('REPORT ' + body + '\n', () => process.exit(0));
    } else {
      send(response, 404, '<html>not here</html>', 'text/html');
    }
  });
});

// A port nobody listens on: bound once to learn a free number, then closed.
const probe = http.createServer();
probe.listen(0, '127.0.0.1', () => {
  const dead = probe.address().port;
  probe.close(() => {
    server.listen(0, '127.0.0.1', () => {
      const port = server.address().port;
      const query = `dead=${encodeURIComponent(`http://127.0.0.1:${dead}/x`)}` + (backend ? '&backend=1' : '');
      console.log(`URL http://127.0.0.1:${port}/index.html?${query}`);
    });
  });
});
