// Closing the main window on a desktop whose status bar shows the icon: hidden to the icon in
// background mode, the end otherwise; a second launch brings a hidden window back.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { startProgram, startStatusBar, waitFor } from './harness.mjs';

let app;
let statusBar;
before(async () => {
  statusBar = await startStatusBar();
  app = await startProgram();
  await app.waitForPage();
});
after(async () => {
  await app?.close();
  await statusBar?.stop();
});

test('a close request with background mode on hides the window and the program keeps running', async () => {
  assert.equal(await app.invoke('set_background_mode', { enabled: true }), null);
  assert.equal(await app.windowState(), 'viewable');
  await app.sendCloseRequest();
  await waitFor(async () => (await app.windowState()) === 'unmapped', 'the window to hide');
  assert.equal(app.exitStatus(), undefined);
  assert.deepEqual(await app.invoke('get_startup_context'), { launched_from_autostart: false });
});

test('a second launch hands over to the running program, which shows its window', async () => {
  assert.equal(await app.launchAgain(), 0);
  await waitFor(async () => (await app.windowState()) === 'viewable', 'the window to come back');
});

test('a close request with background mode off ends the program with status 0', async () => {
  assert.equal(await app.invoke('set_background_mode', { enabled: false }), null);
  await app.sendCloseRequest();
  const status = await waitFor(() => app.exitStatus() !== undefined && { code: app.exitStatus() }, 'the program to end');
  assert.equal(status.code, 0);
});
