// The real plumora-service as a child process, with HOME in a fresh folder.
// Tests run inside a network namespace of their own, so port 8765 is ours.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

export const SERVICE = 'http://127.0.0.1:8765';

export function buildDir() {
  const dir = process.env.PLUMORA_BUILD_DIR;
  if (!dir) throw new Error('PLUMORA_BUILD_DIR must name the build folder');
  return dir;
}

export function tempFolder(prefix) {
  return mkdtempSync(path.join(tmpdir(), prefix));
}

export async function api(pathname, body) {
  const init = body === undefined
    ? {}
    : { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) };
  const response = await fetch(SERVICE + pathname, init);
  return { status: response.status, body: await response.json() };
}

export const items = async () => (await api('/api/items')).body;

export async function startService({ env = {} } = {}) {
  const home = tempFolder('plumora-home-');
  // No desktop for the service: a folder chooser must fail, not wait for a click.
  const { DISPLAY, WAYLAND_DISPLAY, ...inherited } = process.env;
  const child = spawn(path.join(buildDir(), 'plumora-service'), [], {
    // Working folder inside HOME too: "Pasta do programa" lies below it.
    cwd: home,
    env: { ...inherited, ...env, HOME: home },
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  let exited = false;
  child.on('exit', () => { exited = true; });
  for (let attempt = 0; attempt < 100; attempt += 1) {
    if (exited) throw new Error('plumora-service ended during start-up');
    try {
      if ((await fetch(`${SERVICE}/api/health`)).ok) break;
    } catch {
      // Not listening yet.
    }
    await sleep(100);
  }
  return {
    home,
    async stop() {
      if (!exited) {
        child.kill('SIGKILL');
        await new Promise((resolve) => (exited ? resolve() : child.once('exit', resolve)));
      }
      rmSync(home, { recursive: true, force: true });
    },
  };
}

// Waits until `probe` gives a truthy value, or fails with `what`.
export async function eventually(probe, what, timeoutMs = 15000) {
  const deadline = Date.now() + timeoutMs;
  let last;
  while (Date.now() < deadline) {
    last = await probe();
    if (last) return last;
    await sleep(150);
  }
  throw new Error(`timed out waiting for ${what}; last value: ${JSON.stringify(last)}`);
}
