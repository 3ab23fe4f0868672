// Local fixture servers: plain HTTP for media, an HTTP proxy that answers for
// social hosts, and HTTPS for pages shaped like Instagram and Pinterest.
import { execFileSync } from 'node:child_process';
import { readFileSync, statSync } from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import path from 'node:path';

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.jpg': 'image/jpeg', '.png': 'image/png', '.mp4': 'video/mp4',
  '.m3u8': 'application/vnd.apple.mpegurl', '.js': 'text/javascript',
};

// Serves `routes` (pathname → file, or { file, delayMs } for a slow answer,
// { file, trickleMs } for a body sent 32 KiB at a time with that pause
// between pieces, or { type, body }) and answers 404 otherwise.
function handler(routes, hits) {
  return (request, response) => {
    const { pathname } = new URL(request.url, 'http://fixture');
    hits.push(`${request.headers.host ?? ''}${pathname}`);
    const route = typeof routes[pathname] === 'string' ? { file: routes[pathname] } : routes[pathname];
    if (!route) {
      response.writeHead(404, { 'Content-Type': 'text/plain' });
      response.end('not found');
      return;
    }
    const body = route.file ? readFileSync(route.file) : Buffer.from(route.body);
    const type = route.file ? TYPES[path.extname(route.file)] ?? 'application/octet-stream' : route.type;
    setTimeout(() => {
      response.writeHead(200, { 'Content-Type': type, 'Content-Length': body.length });
      if (request.method === 'HEAD' || !route.trickleMs) {
        response.end(request.method === 'HEAD' ? undefined : body);
        return;
      }
      let sent = 0;
      const next = () => {
        if (response.destroyed) return; // the client went away: a cancel
        const piece = body.subarray(sent, sent + 32768);
        sent += piece.length;
        if (sent >= body.length) {
          response.end(piece);
        } else {
          response.write(piece);
          setTimeout(next, route.trickleMs);
        }
      };
      next();
    }, route.delayMs ?? 0);
  };
}

async function listen(server) {
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    port: server.address().port,
    close: () => new Promise((resolve) => { server.closeAllConnections?.(); server.close(resolve); }),
  };
}

export async function startHttpFixture(routes) {
  const hits = [];
  const server = http.createServer(handler(routes, hits));
  const { port, close } = await listen(server);
  return { url: `http://127.0.0.1:${port}`, port, hits, close };
}

// A forward proxy for plain-HTTP requests: any host, routed by path. Tunnels
// (CONNECT, for HTTPS) are refused, so secure fetches fail at once.
export async function startProxyFixture(routes) {
  const hits = [];
  const server = http.createServer(handler(routes, hits));
  server.on('connect', (_request, socket) => {
    socket.end('HTTP/1.1 403 Forbidden\r\n\r\n');
  });
  const { port, close } = await listen(server);
  return { url: `http://127.0.0.1:${port}`, port, hits, close };
}

// A self-signed certificate for the social hosts, made with openssl.
export function makeCertificate(folder, hosts) {
  const key = path.join(folder, 'key.pem');
  const cert = path.join(folder, 'cert.pem');
  execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '2', '-subj', '/CN=plumora-fixture',
    '-addext', `subjectAltName=${hosts.map((host) => `DNS:${host}`).join(',')}`, '-keyout', key, '-out', cert],
  { stdio: 'ignore' });
  return { key: readFileSync(key), cert: readFileSync(cert) };
}

export async function startHttpsFixture(routes, credentials) {
  const hits = [];
  const server = https.createServer(credentials, handler(routes, hits));
  const { port, close } = await listen(server);
  return { port, hits, close };
}

export const fileSize = (file) => statSync(file).size;
