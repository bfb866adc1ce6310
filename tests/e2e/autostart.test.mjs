// Started as the login entry starts it.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { startProgram } from './harness.mjs';

let app;
before(async () => {
  app = await startProgram({ args: ['--autostart', '--autostartX', 'other'] });
  await app.waitForPage();
});
after(async () => app?.close());

test('get_startup_context answers true with --autostart among other arguments', async () => {
  assert.deepEqual(await app.invoke('get_startup_context'), { launched_from_autostart: true });
});

test('launch at login writes and removes the XDG autostart entry', async () => {
  assert.equal(await app.invoke('plugin:autostart|is_enabled'), false);
  await app.invoke('plugin:autostart|enable');
  assert.equal(await app.invoke('plugin:autostart|is_enabled'), true);
  await app.invoke('plugin:autostart|disable');
  assert.equal(await app.invoke('plugin:autostart|is_enabled'), false);
});
