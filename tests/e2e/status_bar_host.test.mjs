// A desktop whose status bar shows no icons (stock GNOME): nothing there could bring a hidden main
// window back, so the window never hides; the program follows a status bar that comes and goes.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { startProgram, startStatusBar, waitFor } from './harness.mjs';

const HOST_APPEARED = '[tray] a status-bar host appeared';
const NO_HOST = '[tray] no status-bar host shows the icon';

const count = (text, line) => text.split(line).length - 1;
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function waitForExit(app) {
  const ended = await waitFor(() => app.exitStatus() !== undefined && { code: app.exitStatus() }, 'the program to end');
  return ended.code;
}

describe('without a status-bar host', () => {
  let app;
  before(async () => {
    app = await startProgram({ args: ['--autostart'] });
    await app.waitForPage();
  });
  after(async () => app?.close());

  test('a start at login with keep-running-in-tray on leaves the main window shown', async () => {
    assert.deepEqual(await app.invoke('get_startup_context'), { launched_from_autostart: true });
    // With a host the page hides the window right after it loads (the interface tests); here it
    // must stay shown all along.
    for (let polls = 0; polls < 30; polls += 1) {
      assert.equal(await app.windowState(), 'viewable');
      await pause(100);
    }
    const hide = await app.call('plugin:window|hide', { label: 'main' });
    assert.deepEqual(hide, { ok: false, error: 'the main window stays shown: no status-bar icon could bring it back' });
    assert.equal(await app.windowState(), 'viewable');
  });

  test('a close request in background mode ends the program with status 0', async () => {
    assert.equal(await app.invoke('set_background_mode', { enabled: true }), null);
    await app.sendCloseRequest();
    assert.equal(await waitForExit(app), 0);
  });
});

describe('a status-bar host that comes and goes', () => {
  let app;
  let statusBar;
  before(async () => {
    app = await startProgram({ captureOutput: true });
    await app.waitForPage();
    await waitFor(() => app.output().includes(NO_HOST), 'the start without a host to be reported');
    assert.equal(await app.invoke('set_background_mode', { enabled: true }), null);
  });
  after(async () => {
    await app?.close();
    await statusBar?.stop();
  });

  test('a status bar that appears after the start lets a close request hide the window again', async () => {
    statusBar = await startStatusBar({ host: true });
    await waitFor(() => count(app.output(), HOST_APPEARED) === 1, 'the program to see the host');
    await app.sendCloseRequest();
    await waitFor(async () => (await app.windowState()) === 'unmapped', 'the window to hide');
    assert.equal(app.exitStatus(), undefined);
  });

  test('when the status bar goes away, the hidden window comes back', async () => {
    await statusBar.stop();
    await waitFor(async () => (await app.windowState()) === 'viewable', 'the window to come back');
    await waitFor(() => count(app.output(), NO_HOST) === 2, 'the program to see the host go');
  });

  test('a host registering with a running watcher is followed both ways', async () => {
    statusBar = await startStatusBar({ host: false });
    await statusBar.setHost(true);
    await waitFor(() => count(app.output(), HOST_APPEARED) === 2, 'the program to see the host');
    await app.sendCloseRequest();
    await waitFor(async () => (await app.windowState()) === 'unmapped', 'the window to hide');

    await statusBar.setHost(false);
    await waitFor(async () => (await app.windowState()) === 'viewable', 'the window to come back');
    await waitFor(() => count(app.output(), NO_HOST) === 3, 'the program to see the host go');
    await app.sendCloseRequest();
    assert.equal(await waitForExit(app), 0);
  });
});
