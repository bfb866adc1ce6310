// End-to-end harness: the real program under its own Xvfb, driven by WebKitWebDriver.
//
//   const app = await startProgram({ args: ['--autostart'] });
//   await app.waitForPage();
//   const value = await app.invoke('get_startup_context');
//   await app.close();
//
// Run each test file under its own session bus (dbus-run-session); every program gets temporary
// XDG_DATA_HOME, XDG_CONFIG_HOME and XDG_CACHE_HOME folders.
import assert from 'node:assert/strict';
import { spawn, execFile, execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, existsSync } from 'node:fs';
import { createServer } from 'node:net';
import { createInterface } from 'node:readline';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

const here = dirname(fileURLToPath(import.meta.url));
const run = promisify(execFile);

export const program = process.env.MURMELO_E2E_PROGRAM;
export const x11Helper = process.env.MURMELO_X11_HELPER;
export const dragHelper = process.env.MURMELO_DRAG_HELPER;
export const watcherHelper = process.env.MURMELO_WATCHER_HELPER;
export const portalHelper = process.env.MURMELO_PORTAL_HELPER;
export const keysHelper = process.env.MURMELO_KEYS_HELPER;
const driverBinary = process.env.MURMELO_WEBDRIVER ?? 'WebKitWebDriver';

export const Keys = { CONTROL: '\uE009', SHIFT: '\uE008', ENTER: '\uE007' };

// Presses keys on `display` through XTEST, as a user's keyboard does: they take the window's own
// road, which WebDriver's key actions skip. Each step is a chord ("ctrl+2", "ctrl+comma"), or
// "down:<chord>" / "up:<chord>" to hold and let go (send_keys.c has the key names). `focus`: the
// WM_CLASS name of a program whose main window gets the input focus first; null leaves the focus.
export async function sendKeys(display, steps, { focus = 'murmelo' } = {}) {
  if (!keysHelper) throw new Error('MURMELO_KEYS_HELPER is not set');
  const args = [...(focus ? ['--focus', focus] : []), ...steps];
  await run(keysHelper, args, { env: { ...process.env, DISPLAY: display } });
}

// Waits until `check` returns a truthy value (awaited), polling; throws with `what` on time-out.
export async function waitFor(check, what, timeoutMs = 60000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on('error', reject);
  });
}

// Starts Xvfb on a free display number (it reports the number itself).
export async function startXvfb() {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1400x1000x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  const display = await new Promise((resolve, reject) => {
    let text = '';
    xvfb.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve(`:${text.trim()}`);
    });
    xvfb.on('exit', (code) => reject(new Error(`Xvfb ended with ${code}`)));
  });
  return { xvfb, display };
}

// A helper program that says "ready" once it is up and then answers lines on its standard input
// with lines on its standard output. `lineStarting` skips lines until one starts with a prefix.
export async function startLineHelper(path, args, name, env = process.env) {
  const child = spawn(path, args, { stdio: ['pipe', 'pipe', 'inherit'], env });
  const ended = new Promise((resolve) => child.on('exit', resolve));
  const lines = createInterface({ input: child.stdout })[Symbol.asyncIterator]();
  const nextLine = async (what) => {
    let timer;
    const timeout = new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error(`timed out waiting for the ${name}: ${what}`)), 60000);
    });
    try {
      const { value, done } = await Promise.race([lines.next(), timeout]);
      if (done) throw new Error(`the ${name} ended before ${what}`);
      return value;
    } finally {
      clearTimeout(timer);
    }
  };
  assert.equal(await nextLine('it owned its name'), 'ready');
  return {
    nextLine,
    async lineStarting(prefix) {
      for (;;) {
        const line = await nextLine(`a line starting with "${prefix}"`);
        if (line.startsWith(prefix)) return line;
      }
    },
    // Sends a line and resolves once it is answered with "ok".
    async tell(line) {
      child.stdin.write(`${line}\n`);
      assert.equal(await nextLine(`the answer to "${line}"`), 'ok');
    },
    // Ends the helper; its name leaves the bus.
    async stop() {
      if (child.exitCode === null) {
        child.stdin.end();
        await ended;
      }
    },
  };
}

// A stand-in for the desktop's status bar: a StatusNotifier watcher on this test file's session
// bus that reports a registered host (`host: true`) or none. Programs started later see it at
// once; a running program follows it.
export async function startStatusBar({ host = true } = {}) {
  if (!watcherHelper) throw new Error('MURMELO_WATCHER_HELPER is not set');
  const watcher = await startLineHelper(watcherHelper, host ? ['--host'] : [], 'status-bar watcher');
  return {
    // Registers or unregisters the host; resolves once the watcher has announced it.
    setHost: (present) => watcher.tell(present ? 'host' : 'nohost'),
    stop: () => watcher.stop(),
  };
}

// A stand-in for the desktop portal with global shortcuts on this test file's session bus
// (portal_stand_in.c says what it answers): `lineStarting('call BindShortcuts')` waits for a call,
// `tell('activate')` presses the shortcut.
export async function startPortal(args = []) {
  if (!portalHelper) throw new Error('MURMELO_PORTAL_HELPER is not set');
  return startLineHelper(portalHelper, args, 'desktop portal');
}

// A sound server of our own whose only source is a pipe the test writes 16 kHz mono samples into.
export async function startSoundServer(root) {
  const socket = join(root, 'pulse');
  const runtime = join(root, 'pulse-runtime');
  mkdirSync(runtime, { recursive: true });
  const env = { ...process.env, HOME: root, XDG_RUNTIME_DIR: runtime, XDG_CONFIG_HOME: join(root, 'pulse-config') };
  for (const name of Object.keys(env)) if (name.startsWith('PULSE_')) delete env[name];
  const child = spawn('pulseaudio', ['-n', '--daemonize=no', '--exit-idle-time=-1', '--use-pid-file=no',
    '--disable-shm=yes', '-L', `module-native-protocol-unix socket=${socket} auth-anonymous=1`,
    '-L', `module-pipe-source source_name=dictation_mic file=${join(root, 'mic')} format=s16le rate=16000 channels=1`],
  { env, stdio: 'ignore' });
  const server = `unix:${socket}`;
  await waitFor(() => {
    try {
      execFileSync('pactl', [`--server=${server}`, 'set-default-source', 'dictation_mic'], { stdio: 'ignore' });
      return true;
    } catch {
      return false;
    }
  }, 'the sound server');
  return { child, server, pipe: join(root, 'mic') };
}

class WebDriverSession {
  constructor(base, id) {
    this.base = base;
    this.id = id;
  }

  async command(method, path, body) {
    const response = await fetch(`${this.base}/session/${this.id}${path}`, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const answer = await response.json();
    if (!response.ok) throw new Error(`${method} ${path}: ${answer.value?.error}: ${answer.value?.message}`);
    return answer.value;
  }

  execute(script, ...args) {
    return this.command('POST', '/execute/sync', { script, args });
  }

  // `script` gets its arguments and a `done` callback as the last argument.
  executeAsync(script, ...args) {
    return this.command('POST', '/execute/async', { script, args });
  }

  findElement(css) {
    return this.command('POST', '/element', { using: 'css selector', value: css });
  }

  // Presses `keys` together (in order) and releases them in reverse order.
  async pressKeys(...keys) {
    const actions = [
      ...keys.map((value) => ({ type: 'keyDown', value })),
      ...[...keys].reverse().map((value) => ({ type: 'keyUp', value })),
    ];
    await this.command('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
    await this.command('DELETE', '/actions');
  }

  setScriptTimeout(ms) {
    return this.command('POST', '/timeouts', { script: ms });
  }
}

// Starts WebKitWebDriver and, through it, the program; resolves with the driver and the session,
// or with the driver and an error when no session came within the time.
async function startSession({ env, args, captureOutput }) {
  const port = await freePort();
  const driver = spawn(driverBinary, [`--port=${port}`, '--host=127.0.0.1'], {
    env,
    stdio: captureOutput ? ['ignore', 'pipe', 'pipe'] : ['ignore', 'inherit', 'inherit'],
  });
  let output = '';
  if (captureOutput) {
    driver.stdout.on('data', (chunk) => (output += chunk));
    driver.stderr.on('data', (chunk) => (output += chunk));
  }
  const base = `http://127.0.0.1:${port}`;
  try {
    await waitFor(async () => {
      try {
        return (await fetch(`${base}/status`)).ok;
      } catch {
        return false;
      }
    }, 'WebKitWebDriver');
    const response = await fetch(`${base}/session`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({
        capabilities: {
          alwaysMatch: {
            // The program accepts a driver only when started with --automation.
            'webkitgtk:browserOptions': { binary: join(here, 'run-program.sh'), args: ['--automation', ...args] },
          },
        },
      }),
      signal: AbortSignal.timeout(90000),
    });
    const created = await response.json();
    if (!response.ok) throw new Error(`new session: ${JSON.stringify(created.value)}`);
    return { driver, session: new WebDriverSession(base, created.value.sessionId), output: () => output };
  } catch (error) {
    return { driver, error };
  }
}

const exited = (child) => new Promise((resolve) => (child.exitCode !== null ? resolve() : child.on('exit', resolve)));

// `captureOutput`: collect the program's standard output and error (app.output()) instead of
// passing them through. `display`: an X display that is already there (a desktop's XWayland)
// instead of an Xvfb of the program's own.
export async function startProgram({ args = [], env = {}, captureOutput = false, display: given } = {}) {
  if (!program) throw new Error('MURMELO_E2E_PROGRAM is not set');
  const state = mkdtempSync(join(tmpdir(), 'murmelo-e2e-'));
  const { xvfb, display } = given ? { xvfb: null, display: given } : await startXvfb();
  const programEnv = {
    ...process.env,
    DISPLAY: display,
    XDG_DATA_HOME: join(state, 'data'),
    XDG_CONFIG_HOME: join(state, 'config'),
    XDG_CACHE_HOME: join(state, 'cache'),
    MURMELO_E2E_STATE: state,
    GTK_A11Y: 'none',
    NO_AT_BRIDGE: '1',
    // Mesa would go on making shader-cache folders in the state folder while close() removes it.
    MESA_SHADER_CACHE_DISABLE: 'true',
    ...env,
  };
  // The driver chooses the port of the program's inspector server itself, and another test starting
  // at the same moment can take it first; the program then never answers the driver. Such a start
  // is ended, program included (a second instance would hand over to it), and made again.
  for (let attempt = 1; ; attempt += 1) {
    const started = await startSession({ env: programEnv, args, captureOutput });
    if (started.session) {
      // A guard against a page that never answers; a loaded machine may take long over a real job.
      await started.session.setScriptTimeout(120000);
      return new RunningProgram({ ...started, xvfb, display, state, env: programEnv });
    }
    const pidFile = join(state, 'pid');
    const statusFile = join(state, 'status');
    if (existsSync(pidFile)) {
      try {
        process.kill(Number(readFileSync(pidFile, 'utf8')), 'SIGKILL');
      } catch {
        // gone already
      }
      // run-program.sh records the end of this run; the next run must not read it as its own.
      await waitFor(() => existsSync(statusFile), 'the abandoned run to end', 10000).catch(() => {});
      rmSync(pidFile, { force: true });
      rmSync(statusFile, { force: true });
    }
    started.driver.kill('SIGKILL');
    await exited(started.driver);
    if (attempt === 3) {
      xvfb?.kill('SIGTERM');
      throw started.error;
    }
  }
}

export class RunningProgram {
  constructor({ session, driver, xvfb, display, state, env, output }) {
    Object.assign(this, { session, driver, xvfb, display, state, env, output });
  }

  get pid() {
    const file = join(this.state, 'pid');
    return existsSync(file) ? Number(readFileSync(file, 'utf8')) : undefined;
  }

  // The program's exit status once it has ended, else undefined.
  exitStatus() {
    const file = join(this.state, 'status');
    return existsSync(file) ? Number(readFileSync(file, 'utf8')) : undefined;
  }

  async waitForPage() {
    await waitFor(
      async () =>
        this.session.execute(
          'return document.readyState === "complete" && location.href.startsWith("murmelo://localhost/")',
        ),
      'the page to load',
    );
  }

  // Calls the core or a host operation the way the page does; resolves with
  // {ok: true, value} or {ok: false, error}.
  async call(cmd, args = {}) {
    const reply = await this.session.executeAsync(
      `const [cmd, args, done] = arguments;
       window.webkit.messageHandlers.murmelo.postMessage(JSON.stringify({ cmd, args }))
         .then((text) => done(text), (error) => done(JSON.stringify({ ok: false, error: 'postMessage: ' + error })));`,
      cmd,
      args,
    );
    return JSON.parse(reply);
  }

  async invoke(cmd, args = {}) {
    const reply = await this.call(cmd, args);
    if (!reply.ok) throw new Error(reply.error);
    return reply.value;
  }

  // Runs `script` in the page with `args`; resolves with what it returns.
  page(script, ...args) {
    return this.session.execute(script, ...args);
  }

  present(selector) {
    return this.page('return document.querySelector(arguments[0]) !== null;', selector);
  }

  // Clicks the enabled button (or switch) inside `within` whose text or aria-label is `name`;
  // resolves with whether there was one.
  clickButton(name, within = 'body') {
    return this.page(
      `const scope = document.querySelector(arguments[1]);
       const button = scope && [...scope.querySelectorAll('button, [role="switch"]')].find((b) =>
         b.textContent.trim() === arguments[0] || b.getAttribute('aria-label') === arguments[0]);
       if (button && !button.disabled) { button.click(); return true; }
       return false;`,
      name,
      within,
    );
  }

  // Sets a field's value as typing does for React: the native value setter, then an input event.
  typeInto(selector, text) {
    return this.page(
      `const field = document.querySelector(arguments[0]);
       const setter = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(field), 'value').set;
       setter.call(field, arguments[1]);
       field.dispatchEvent(new Event('input', { bubbles: true }));`,
      selector,
      text,
    );
  }

  // The names on the rows of the transcript list, top to bottom.
  transcriptRowNames() {
    return this.page(`return [...document.querySelectorAll('[data-testid="transcript-row"]')]
      .map((row) => row.querySelector('button').textContent);`);
  }

  // Starts recording every event that reaches the page (wrapping the page's own receiver).
  async recordEvents() {
    await this.session.execute(`
      if (window.__recordedEvents) return;
      window.__recordedEvents = [];
      const previous = window.__murmeloReceiveEvent;
      window.__murmeloReceiveEvent = (event, payload) => {
        window.__recordedEvents.push({ event, payload: JSON.parse(payload) });
        if (previous) previous(event, payload);
      };`);
  }

  async events(name) {
    const all = await this.session.execute('return window.__recordedEvents ?? []');
    return name === undefined ? all : all.filter((entry) => entry.event === name);
  }

  // The payloads of the recorded events named `name`, in order.
  async payloads(name) {
    return (await this.events(name)).map((entry) => entry.payload);
  }

  // A small whisper model with random weights in the program's models folder, as `fileName`: no
  // trained model is downloaded.
  installTestModel(fileName) {
    const models = join(this.state, 'data', 'Murmelo', 'models');
    mkdirSync(models, { recursive: true });
    execFileSync(process.env.MURMELO_MODEL_GENERATOR, ['--preset', 'test', '--output', join(models, fileName)]);
  }

  async x11(command) {
    const { stdout } = await run(x11Helper, [command, 'murmelo'], { env: { ...process.env, DISPLAY: this.display } });
    return stdout.trim();
  }

  // Drags `path` from another program onto the screen point (x, y); resolves with the helper's
  // exit code (0: the drop was accepted).
  dragFile(path, x, y) {
    return new Promise((resolve) => {
      execFile(dragHelper, [path, String(x), String(y)], { env: { ...process.env, DISPLAY: this.display } },
        (error) => resolve(error ? error.code : 0));
    });
  }

  windowState() {
    return this.x11('state');
  }

  // Real key presses to the program's main window (see sendKeys).
  pressRealKeys(...steps) {
    return sendKeys(this.display, steps);
  }

  // Sends the main window a window manager's close request.
  sendCloseRequest() {
    return this.x11('close');
  }

  // Starts the program a second time, without automation, on the same display and session bus.
  async launchAgain(args = []) {
    const child = spawn(program, args, { env: this.env, stdio: 'ignore' });
    return new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  }

  async close() {
    try {
      await this.session.command('DELETE', '');
    } catch {
      // The program may have ended already.
    }
    const pid = this.pid;
    if (pid && this.exitStatus() === undefined) {
      try {
        process.kill(pid, 'SIGTERM');
        await waitFor(() => !existsSync(`/proc/${pid}`), 'the program to end', 10000);
      } catch {
        // gone already
      }
    }
    this.driver.kill('SIGTERM');
    this.xvfb?.kill('SIGTERM');
    await Promise.all([exited(this.driver), this.xvfb && exited(this.xvfb)]);
    // The web processes may still write their caches for a moment after the program has gone.
    rmSync(this.state, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }
}
