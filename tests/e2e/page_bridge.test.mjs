// The program under WebDriver: the embedded page, the bridge, events, permissions, local media.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { after, before, test } from 'node:test';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startProgram, waitFor } from './harness.mjs';

let app;
before(async () => {
  app = await startProgram();
  await app.waitForPage();
});
after(async () => app?.close());

// First, before any test here could use a feature that loads one of them.
test('the started program has none of the libraries its features load on first use mapped', () => {
  const maps = readFileSync(`/proc/${app.pid}/maps`, 'utf8');
  const mapped = new Set(maps.match(/[^\s/]+\.so[.\d]*$/gm));
  assert.ok([...mapped].some((name) => name.startsWith('libwebkit2gtk-4.1.so')), 'the maps of the program itself');
  const onFirstUse = /^lib(curl|gnutls|pulse|sndfile|hpdf|minizip|crypto|ssl|whisper|ggml|gomp)[.-]/;
  assert.deepEqual([...mapped].filter((name) => onFirstUse.test(name)), []);
});

test('the page comes from the embedded assets, and unknown paths get the page', async () => {
  assert.equal(await app.session.execute('return location.href'), 'murmelo://localhost/');
  const scripts = await app.session.execute(
    'return [...document.querySelectorAll("script[type=module]")].map((s) => s.getAttribute("src"))',
  );
  assert.ok(scripts.length > 0);
  const probe = await app.session.executeAsync(`
    const done = arguments[0];
    fetch('/history').then(
      async (page) => done({ status: page.status, type: page.headers.get('content-type'),
                             csp: page.headers.get('content-security-policy'), body: await page.text() }),
      (error) => done({ error: String(error) }));`);
  assert.equal(probe.status, 200, JSON.stringify(probe));
  assert.equal(probe.type, 'text/html');
  assert.match(probe.body, /<html/i);
  assert.match(probe.csp, /media-src 'self' blob: http:\/\/127\.0\.0\.1:\d+;/);
  const scriptType = await app.session.executeAsync(
    'const [src, done] = arguments; fetch(src).then((r) => done(r.headers.get("content-type")));',
    scripts[0],
  );
  assert.equal(scriptType, 'text/javascript');
});

test('the page keeps its storage in the fixed webview folders', async () => {
  await app.session.execute('localStorage.setItem("murmelo.locale.v1", "de")');
  await waitFor(() => existsSync(join(app.state, 'data', 'Murmelo', 'webview')), 'the web view data folder');
  assert.equal(existsSync(join(app.state, 'data', 'com.murmelo.app')), false);
  assert.equal(existsSync(join(app.state, 'data', 'murmelo')), false);
});

test('navigation away from the page and window.open are ignored', async () => {
  assert.equal(await app.session.execute('return window.open("https://example.org/")'), null);
  await app.session.execute('location.href = "https://example.org/"');
  await app.session.execute('location.href = "file:///etc/hostname"');
  // A navigation to the page itself still happens, after the two above would have.
  await app.session.execute('location.href = "murmelo://localhost/#after"');
  await waitFor(async () => (await app.session.execute('return location.href')) === 'murmelo://localhost/#after',
    'the in-page navigation');
  await app.waitForPage();
});

test('the page opens at 1080 x 720 and cannot be made smaller than 880 x 580', async () => {
  assert.deepEqual(await app.session.execute('return [innerWidth, innerHeight]'), [1080, 720]);
  await app.session.command('POST', '/window/rect', { width: 400, height: 300 });
  const [width, height] = await waitFor(async () => {
    const size = await app.session.execute('return [innerWidth, innerHeight]');
    return size[0] < 1080 && size;
  }, 'the resize');
  assert.ok(width >= 880 && height >= 580, `${width} x ${height}`);
  await app.session.command('POST', '/window/rect', { width: 1080, height: 760 });
});

test('window.__MURMELO__ names the window and the media base', async () => {
  const context = await app.session.execute('return window.__MURMELO__');
  assert.equal(context.windowLabel, 'main');
  assert.match(context.mediaBase, /^http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{32}\/$/);
});

test('get_startup_context answers false without --autostart', async () => {
  assert.deepEqual(await app.invoke('get_startup_context'), { launched_from_autostart: false });
});

test('a bridge call resolves with its value, a rejected one with the bare error text', async () => {
  assert.deepEqual(await app.call('plugin:app|version'), { ok: true, value: '1.26.14' });
  assert.deepEqual(await app.call('no_such_command'), { ok: false, error: 'Command no_such_command not found' });
  assert.deepEqual(await app.call('get_startup_context', { extra: 1 }), {
    ok: true,
    value: { launched_from_autostart: false },
  });
});

test('a hostile message is refused with the reader\'s own reason and the program lives on', async () => {
  const send = async (text) =>
    JSON.parse(
      await app.session.executeAsync(
        `const [text, done] = arguments;
         window.webkit.messageHandlers.murmelo.postMessage(text)
           .then(done, (error) => done(JSON.stringify({ ok: false, error: 'postMessage: ' + error })));`,
        text,
      ),
    );
  const deep = '{"cmd":"x","args":' + '['.repeat(66000) + ']'.repeat(66000) + '}';
  assert.deepEqual(await send(deep), {
    ok: false,
    error: 'invalid bridge message: nested too deeply (more than 256 levels) at line 1, column 274',
  });
  assert.deepEqual(await send('{"cmd":"get_transcript","args":{"id":"p1","id":"n7"}}'), {
    ok: false,
    error: 'invalid bridge message: duplicate field `id` at line 1, column 46',
  });
  const settings =
    '{"defaultModel":"tiny","defaultModel":"base","transcriptionLanguage":"en","defaultSensitivity":"medium",' +
    '"defaultGpuMode":"auto"}';
  assert.deepEqual(await send(`{"cmd":"set_native_dictation_settings","args":{"settings":${settings}}}`), {
    ok: false,
    error: 'invalid bridge message: duplicate field `defaultModel` at line 1, column 95',
  });
  // A NUL byte ends nothing early: the command before it does not run alone.
  assert.deepEqual(await send('{"cmd":"get_startup_context"}\u0000{"cmd":"quit_app"}'), {
    ok: false,
    error: 'invalid bridge message: unexpected NUL byte after the value at line 1, column 30',
  });
  assert.deepEqual(await app.call('get_startup_context'), { ok: true, value: { launched_from_autostart: false } });
});

test('a dialog option of the wrong kind is refused by its name, and no dialog opens', async () => {
  assert.deepEqual(await app.call('plugin:dialog|open', { options: { title: 5 } }), {
    ok: false,
    error: 'invalid args `options` for command `plugin:dialog|open`: field `title`: invalid type: integer `5`, ' +
      'expected a string',
  });
});

test('the core commands the page pushes at start find their state', async () => {
  assert.deepEqual(await app.call('set_native_dictation_locale', { interfaceLanguage: 'de' }), { ok: true, value: null });
  assert.deepEqual(await app.call('list_transcripts'), { ok: true, value: [] });
});

test('a plugin operation without a grant is refused with the ACL text', async () => {
  for (const name of ['plugin:window|set_focusable', 'plugin:fs|unknown_thing', 'plugin:shell|spawn']) {
    assert.deepEqual(await app.call(name, {}), { ok: false, error: `Command ${name} not allowed by ACL` });
  }
  assert.deepEqual(await app.call('plugin:opener|open_url', { url: 'file:///etc/passwd' }), {
    ok: false,
    error: 'Not allowed to open url file:///etc/passwd',
  });
  assert.deepEqual(await app.call('plugin:fs|read_file', { path: '/etc/passwd' }), {
    ok: false,
    error: 'plugin:fs|read_file is not available on Linux',
  });
});

test('plugin:event|emit reaches every window, the sender included', async () => {
  await app.recordEvents();
  await app.invoke('plugin:event|emit', { event: 'settings:changed', payload: { theme: 'dark', note: '"); alert(1); //' } });
  const events = await waitFor(async () => (await app.events('settings:changed')).length && app.events('settings:changed'), 'the event');
  assert.deepEqual(events[0].payload, { theme: 'dark', note: '"); alert(1); //' });
});

test('an audio element plays a local WAV through the media server', async () => {
  const wav = join(app.state, 'tone with spaces & ü.wav');
  execFileSync('sox', ['-n', '-r', '16000', '-c', '1', wav, 'synth', '3', 'sine', '440']);
  const outcome = await app.session.executeAsync(
    `const [path, done] = arguments;
     const base = window.__MURMELO__.mediaBase;
     const src = base + path.replace(/^\\//, '').split('/').map(encodeURIComponent).join('/');
     const audio = new Audio(src);
     audio.addEventListener('error', () => done({ error: audio.error && audio.error.code }));
     audio.addEventListener('timeupdate', () => { if (audio.currentTime > 0.2) done({ duration: audio.duration, time: audio.currentTime }); });
     audio.play().catch((error) => done({ error: String(error) }));`,
    wav,
  );
  assert.equal(outcome.error, undefined, JSON.stringify(outcome));
  assert.ok(Math.abs(outcome.duration - 3) < 0.1, JSON.stringify(outcome));
});

test('a file dropped from another program reaches the page as drag events with its path', async () => {
  await app.recordEvents();
  const file = join(app.state, 'dropped file ü.wav');
  writeFileSync(file, 'RIFF');
  assert.equal(await app.dragFile(file, 500, 400), 0);
  const drop = await waitFor(async () => (await app.events('murmelo://drag-drop'))[0], 'the drop event');
  assert.deepEqual(drop.payload.paths, [file]);
  assert.equal(typeof drop.payload.position.x, 'number');
  const names = (await app.events()).map((entry) => entry.event).filter((name) => name.startsWith('murmelo://drag'));
  assert.equal(names[0], 'murmelo://drag-enter');
  assert.equal(names.at(-1), 'murmelo://drag-drop');
  assert.ok(!names.includes('murmelo://drag-leave'));
  assert.equal(await app.session.execute('return location.href'), 'murmelo://localhost/#after');
});
