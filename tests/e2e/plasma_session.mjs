// A headless KDE Plasma session for end-to-end tests: KWin on a virtual screen with XWayland, the
// desktop portal with KDE's backend, on a session bus of its own, and a key client that presses
// keys through KWin's fake-input protocol (wayland_keys.c), so KWin's global shortcuts see them.
//
//   const reason = plasmaUnavailable();   // null, or why this machine cannot run it
//   const plasma = await startPlasmaSession();   // throws PlasmaUnavailable when it cannot start
//   ... startProgram({ display: plasma.display, env: plasma.env }) ...
//   await plasma.keys.tell('down ctrl+alt+v');
//   await plasma.stop();
//
// Every process it starts carries a mark in its environment, and stop() ends each of them by its
// id, even those started by KWin or the bus (and those handed to track()); so does the test
// process's end, also by a signal.
import { execFileSync, spawn } from 'node:child_process';
import {
  chmodSync, closeSync, existsSync, mkdirSync, mkdtempSync, openSync, readdirSync, readFileSync, rmSync, writeFileSync,
} from 'node:fs';
import { constants as osConstants, tmpdir } from 'node:os';
import { delimiter, join } from 'node:path';
import { startLineHelper, waitFor } from './harness.mjs';

const keysHelper = process.env.MURMELO_WAYLAND_KEYS_HELPER;
const MARK = 'MURMELO_E2E_PLASMA_SESSION';

// The stack cannot run on this machine; the message says why.
export class PlasmaUnavailable extends Error {}

function onPath(name) {
  return (process.env.PATH ?? '').split(delimiter).map((folder) => join(folder, name)).find((path) => existsSync(path));
}

// The program a D-Bus service file starts, as installed.
function serviceProgram(name) {
  const file = `/usr/share/dbus-1/services/${name}.service`;
  if (!existsSync(file)) return undefined;
  return readFileSync(file, 'utf8').match(/^Exec=(\S+)/m)?.[1];
}

function qtWaylandPlugin() {
  return readdirSync('/usr/lib').map((folder) => join('/usr/lib', folder, 'qt5/plugins/platforms/libqwayland-generic.so'))
    .find((path) => existsSync(path));
}

function programs() {
  return {
    kwin: onPath('kwin_wayland'),
    xwayland: onPath('Xwayland'),
    portal: serviceProgram('org.freedesktop.portal.Desktop'),
    kdePortal: serviceProgram('org.freedesktop.impl.portal.desktop.kde'),
  };
}

// Null when the packages are there, else what is missing.
export function plasmaUnavailable() {
  const found = programs();
  const missing = [
    [found.kwin, 'kwin_wayland (kwin-wayland)'],
    [found.xwayland, 'Xwayland (xwayland)'],
    [found.portal, 'the desktop portal (xdg-desktop-portal)'],
    [found.kdePortal, "KDE's portal backend (xdg-desktop-portal-kde)"],
    [qtWaylandPlugin(), "Qt's Wayland platform (qtwayland5)"],
    [keysHelper, 'the key client wayland-keys (built with plasma-wayland-protocols and libwayland-dev)'],
  ].filter(([path]) => !path).map(([, what]) => what);
  return missing.length > 0 ? `not installed: ${missing.join(', ')}` : null;
}

// The processes whose environment holds `mark`, by id.
function markedProcesses(mark) {
  const needle = Buffer.from(`${MARK}=${mark}\0`);
  const found = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry) || Number(entry) === process.pid) continue;
    try {
      if (readFileSync(`/proc/${entry}/environ`).includes(needle)) found.push(Number(entry));
    } catch {
      // gone, or not ours to read
    }
  }
  return found;
}

function signalAll(pids, signal) {
  for (const pid of pids) {
    try {
      process.kill(pid, signal);
    } catch {
      // gone already
    }
  }
}

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

// Ends every process of the session and the `others` handed to it: SIGTERM, then SIGKILL for those
// still there after 5 s. Synchronous, so that it can run as the test process exits.
function endMarked(mark, others) {
  const running = () => [...markedProcesses(mark), ...others.filter(alive)];
  signalAll(running(), 'SIGTERM');
  const pause = new Int32Array(new SharedArrayBuffer(4));
  const deadline = Date.now() + 5000;
  while (running().length > 0 && Date.now() < deadline) Atomics.wait(pause, 0, 0, 100);
  signalAll(running(), 'SIGKILL');
}

function logTail(file) {
  try {
    return readFileSync(file, 'utf8').trim().split('\n').slice(-5).join(' | ');
  } catch {
    return '(no output)';
  }
}

function busCall(env, args) {
  return execFileSync('dbus-send', ['--session', '--print-reply', ...args], { env, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
}

function nameHasOwner(env, name) {
  try {
    return busCall(env, ['--dest=org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus.NameHasOwner', `string:${name}`])
      .includes('boolean true');
  } catch {
    return false;
  }
}

// Starts `path` with its output in `log`; rejects with PlasmaUnavailable when it ends before `ready` holds.
async function startService(path, args, env, log, ready, what) {
  const output = openSync(log, 'w');
  const child = spawn(path, args, { env, stdio: ['ignore', output, output] });
  closeSync(output);
  let ended = null;
  child.on('exit', (code, signal) => (ended = signal ?? code));
  try {
    await waitFor(() => {
      if (ended !== null) throw new PlasmaUnavailable(`${what} ended (${ended}): ${logTail(log)}`);
      return ready();
    }, what, 120000);
  } catch (error) {
    if (error instanceof PlasmaUnavailable) throw error;
    throw new PlasmaUnavailable(`${what} did not come up: ${logTail(log)}`);
  }
  return child;
}

export async function startPlasmaSession() {
  const unavailable = plasmaUnavailable();
  if (unavailable) throw new PlasmaUnavailable(unavailable);
  const found = programs();
  const root = mkdtempSync(join(tmpdir(), 'murmelo-plasma-'));
  const others = [];
  const cleanUp = () => endMarked(root, others);
  // Also when the test process is ended from outside, by a time-out for one.
  const onSignal = (signal) => {
    cleanUp();
    rmSync(root, { recursive: true, force: true });
    process.exit(128 + osConstants.signals[signal]);
  };
  process.once('exit', cleanUp);
  for (const signal of ['SIGTERM', 'SIGINT', 'SIGHUP']) process.once(signal, onSignal);
  const folders = Object.fromEntries(['home', 'config', 'data', 'cache', 'runtime'].map((name) => [name, join(root, name)]));
  for (const folder of Object.values(folders)) mkdirSync(folder, { recursive: true });
  chmodSync(folders.runtime, 0o700);
  const waylandDisplay = `wayland-murmelo-${process.pid}`;
  const env = {
    ...process.env,
    [MARK]: root,
    HOME: folders.home,
    XDG_CONFIG_HOME: folders.config,
    XDG_DATA_HOME: folders.data,
    XDG_CACHE_HOME: folders.cache,
    XDG_RUNTIME_DIR: folders.runtime,
    XDG_CURRENT_DESKTOP: 'KDE',
    XDG_SESSION_TYPE: 'wayland',
    WAYLAND_DISPLAY: waylandDisplay,
  };
  delete env.DISPLAY;

  const stop = async (keys) => {
    await keys?.stop();
    cleanUp();
    process.removeListener('exit', cleanUp);
    for (const signal of ['SIGTERM', 'SIGINT', 'SIGHUP']) process.removeListener(signal, onSignal);
    rmSync(root, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  };
  let keys;
  try {
    // The session's own bus; it starts no service: each is started here.
    writeFileSync(join(root, 'bus.conf'), `<busconfig><type>session</type><listen>unix:dir=${root}</listen>
      <auth>EXTERNAL</auth><policy context='default'><allow send_destination='*' eavesdrop='true'/>
      <allow eavesdrop='true'/><allow own='*'/></policy></busconfig>`);
    const bus = spawn('dbus-daemon', ['--nofork', '--print-address=1', `--config-file=${join(root, 'bus.conf')}`],
      { env, stdio: ['ignore', 'pipe', 'inherit'] });
    env.DBUS_SESSION_BUS_ADDRESS = await new Promise((resolve, reject) => {
      let text = '';
      bus.stdout.on('data', (chunk) => {
        text += chunk;
        if (text.includes('\n')) resolve(text.trim());
      });
      bus.on('exit', (code) => reject(new PlasmaUnavailable(`dbus-daemon ended with ${code}`)));
    });

    // KWin grants its fake-input protocol to a program by the desktop entry that starts it.
    mkdirSync(join(folders.data, 'applications'));
    writeFileSync(join(folders.data, 'applications', 'murmelo-test-keys.desktop'),
      `[Desktop Entry]\nType=Application\nName=Murmelo test keys\nExec=${keysHelper}\nNoDisplay=true\n` +
      'X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n');
    // XWayland's socket folder; an X server made it on most machines already.
    if (!existsSync('/tmp/.X11-unix')) {
      try {
        mkdirSync('/tmp/.X11-unix', { mode: 0o1777 });
        chmodSync('/tmp/.X11-unix', 0o1777);
      } catch (error) {
        throw new PlasmaUnavailable(`XWayland needs /tmp/.X11-unix, which cannot be made: ${error.message}`);
      }
    }
    // Debian's kwin_wayland carries a file capability (cap_sys_resource) that a container may
    // refuse to grant, so that exec fails with "Operation not permitted"; a copy carries none.
    const kwin = join(root, 'kwin_wayland');
    writeFileSync(kwin, readFileSync(found.kwin), { mode: 0o755 });
    // KWin runs this once XWayland is up, with its DISPLAY; the session ends with it.
    const displayFile = join(root, 'display');
    const session = join(root, 'session.sh');
    writeFileSync(session, `#!/bin/sh\nprintf '%s\\n' "$DISPLAY" > "${displayFile}.part" && mv "${displayFile}.part" "${displayFile}"\n` +
      'exec sleep 2147483647\n', { mode: 0o755 });
    await startService(kwin, ['--virtual', '--xwayland', '--socket', waylandDisplay, '--width', '1400', '--height', '1000',
      '--exit-with-session', session], env, join(root, 'kwin.log'), () => existsSync(displayFile), 'KWin with XWayland');
    const display = readFileSync(displayFile, 'utf8').trim();

    await startService(found.kdePortal, [], { ...env, QT_QPA_PLATFORM: 'wayland' }, join(root, 'portal-kde.log'),
      () => nameHasOwner(env, 'org.freedesktop.impl.portal.desktop.kde'), "KDE's portal backend");
    await startService(found.portal, [], env, join(root, 'portal.log'),
      () => nameHasOwner(env, 'org.freedesktop.portal.Desktop'), 'the desktop portal');
    const version = busCall(env, ['--dest=org.freedesktop.portal.Desktop', '/org/freedesktop/portal/desktop',
      'org.freedesktop.DBus.Properties.Get', 'string:org.freedesktop.portal.GlobalShortcuts', 'string:version'])
      .match(/uint32 (\d+)/)?.[1];
    if (!(Number(version) >= 1)) throw new PlasmaUnavailable('the desktop portal offers no GlobalShortcuts');

    keys = await startLineHelper(keysHelper, [], 'Wayland key client', env);
    return {
      display,
      // For a program in this session: its bus, its Wayland display and its desktop; the program
      // keeps its own data folders.
      env: {
        [MARK]: root,
        DBUS_SESSION_BUS_ADDRESS: env.DBUS_SESSION_BUS_ADDRESS,
        XDG_RUNTIME_DIR: folders.runtime,
        WAYLAND_DISPLAY: waylandDisplay,
        XDG_SESSION_TYPE: 'wayland',
        XDG_CURRENT_DESKTOP: 'KDE',
      },
      portalVersion: Number(version),
      keys,
      // Ends `child` (a process the test started for this session) with the session, also when
      // the test process is ended from outside.
      track: (child) => others.push(child.pid),
      // What KDE's portal backend has written so far.
      backendLog: () => readFileSync(join(root, 'portal-kde.log'), 'utf8'),
      // The object paths of KDE's global-shortcut components ("/component/kwin", ...).
      components: () => [...busCall(env, ['--dest=org.kde.kglobalaccel', '/kglobalaccel', 'org.kde.KGlobalAccel.allComponents'])
        .matchAll(/object path "([^"]+)"/g)].map((match) => match[1]),
      stop: () => stop(keys),
    };
  } catch (error) {
    await stop(keys);
    throw error;
  }
}
