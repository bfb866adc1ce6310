// The main road in the real program: a spoken file goes in through the bridge, the job reports its
// progress and its end as events, and the transcript is then in the library.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { startProgram, waitFor } from './harness.mjs';

const parakeetTestModel = process.env.MURMELO_PARAKEET_TEST_MODEL;
let app;
let clip;

before(async () => {
  app = await startProgram();
  await app.waitForPage();
  // A small whisper model with random weights stands in for "tiny"; no trained model is downloaded.
  app.installTestModel('ggml-tiny.bin');
  // A tiny random Parakeet model, complete with its marker, stands in for the downloaded one.
  const parakeet = join(app.state, 'data', 'Murmelo', 'models', 'parakeet', 'parakeet-tdt-0.6b-v3');
  mkdirSync(parakeet, { recursive: true });
  copyFileSync(parakeetTestModel, join(parakeet, 'parakeet-tdt-0.6b-v3-f16.bin'));
  writeFileSync(join(parakeet, '.download-complete'), 'ok');
  clip = join(app.state, 'spoken words.wav');
  execFileSync('espeak-ng', ['-w', clip, 'The library keeps every finished transcript.']);
  await app.recordEvents();
});
after(async () => {
  await app?.close();
});

test('the model list shows the model on disk', async () => {
  const models = await app.invoke('list_models');
  const tiny = models.find((entry) => entry.model === 'tiny');
  assert.equal(tiny.downloaded, true);
  assert.equal(tiny.downloading, false);
});

test('a file is transcribed, announced and saved in the library', async () => {
  const jobId = 'job_e2e_000001';
  const answer = await app.call('start_transcription', {
    jobId,
    path: clip,
    model: 'tiny',
    language: 'en',
    sourceType: 'file',
  });
  assert.deepEqual(answer, { ok: true, value: null });
  const [done] = await waitFor(async () => {
    const ended = await app.events('transcription:done');
    return ended.length > 0 && ended;
  }, 'transcription:done');
  assert.equal(done.payload.jobId, jobId);
  assert.deepEqual(await app.events('transcription:error'), []);
  const progress = await app.events('transcription:progress');
  assert.ok(progress.every((entry) => entry.payload.jobId === jobId));

  const summaries = await app.invoke('list_transcripts');
  assert.equal(summaries.length, 1);
  assert.equal(summaries[0].id, jobId);
  const detail = await app.invoke('get_transcript', { id: jobId });
  assert.equal(detail.id, jobId);
  assert.equal(detail.segments.length, done.payload.segments.length);
});

test('a job for a missing file ends with one error event equal to the rejection', async () => {
  const jobId = 'job_e2e_000002';
  const answer = await app.call('start_transcription', {
    jobId,
    path: join(app.state, 'absent.wav'),
    model: 'tiny',
    language: 'auto',
  });
  assert.equal(answer.ok, false);
  const errors = await waitFor(async () => {
    const ended = (await app.events('transcription:error')).filter((entry) => entry.payload.jobId === jobId);
    return ended.length > 0 && ended;
  }, 'transcription:error');
  assert.equal(errors.length, 1);
  assert.equal(errors[0].payload.message, answer.error);
});

test('a Parakeet job runs through the helper program and is saved', async () => {
  const jobId = 'job_e2e_000003';
  const models = await app.invoke('list_models');
  assert.equal(models.find((entry) => entry.model === 'parakeet-tdt-0.6b-v3').downloaded, true);
  const answer = await app.call('start_transcription', {
    jobId,
    path: clip,
    model: 'parakeet-tdt-0.6b-v3',
    language: 'auto',
  });
  assert.deepEqual(answer, { ok: true, value: null });
  const [done] = await waitFor(async () => {
    const ended = (await app.events('transcription:done')).filter((entry) => entry.payload.jobId === jobId);
    return ended.length > 0 && ended;
  }, 'transcription:done');
  assert.ok(done.payload.segments.length > 0);
  const percents = (await app.events('transcription:progress'))
    .filter((entry) => entry.payload.jobId === jobId)
    .map((entry) => entry.payload.percent);
  assert.deepEqual(percents, [0, 12, 24, 48, 100]);
  const detail = await app.invoke('get_transcript', { id: jobId });
  assert.equal(detail.model, 'parakeet-tdt-0.6b-v3');
  assert.equal(detail.segments.length, done.payload.segments.length);
});

// Six alternating turns of a low and a high espeak-ng voice, each padded to 4.5 s.
function makeDialogue(folder) {
  const lines = [
    'Good morning, how was your trip to the coast last week?',
    'It was wonderful, the weather stayed sunny and the sea was calm.',
    'Did you manage to visit the old lighthouse on the hill?',
    'Yes, we climbed all the way to the top and watched the ships.',
    'That sounds lovely, I should plan a visit there next summer.',
    'You really should, and bring a warm jacket for the evenings.',
  ];
  const slots = lines.map((line, turn) => {
    const low = turn % 2 === 0;
    const spoken = join(folder, `spoken${turn}.wav`);
    const slot = join(folder, `slot${turn}.wav`);
    execFileSync('espeak-ng', ['-v', low ? 'en+m3' : 'en+f4', '-p', low ? '25' : '85', '-w', spoken, line]);
    execFileSync('sox', [spoken, '-r', '16000', '-c', '1', '-b', '16', slot, 'pad', '0', '4.5', 'trim', '0', '4.5']);
    return slot;
  });
  const dialogue = join(folder, 'dialogue.wav');
  execFileSync('sox', [...slots, dialogue]);
  return dialogue;
}

test('a job that asks for speakers stores them with the palette colours', async () => {
  const folder = join(app.state, 'dialogue');
  mkdirSync(folder, { recursive: true });
  const jobId = 'job_e2e_000004';
  const args = { jobId, path: makeDialogue(folder), model: 'tiny', language: 'en', autoDetectSpeakers: true,
    expectedSpeakers: 2 };
  // The call answers only when the job ends, which can outlast one script's time limit: the page
  // keeps the answer and the test follows the events.
  await app.session.executeAsync(
    `const [args, done] = arguments;
     window.webkit.messageHandlers.murmelo.postMessage(JSON.stringify({ cmd: 'start_transcription', args }))
       .then((text) => { window.speakerJobReply = text; });
     done(true);`,
    args,
  );
  const [done] = await waitFor(
    async () => {
      const ended = (await app.events('transcription:done')).filter((entry) => entry.payload.jobId === jobId);
      return ended.length > 0 && ended;
    },
    'transcription:done',
    200000,
  );
  const reply = await waitFor(async () => app.session.execute('return window.speakerJobReply'), 'the reply');
  assert.deepEqual(JSON.parse(reply), { ok: true, value: null });
  const detail = await app.invoke('get_transcript', { id: jobId });
  assert.deepEqual(
    detail.speakers.map(({ name, color }) => ({ name, color })),
    [
      { name: 'Speaker 1', color: '#F5A623' },
      { name: 'Speaker 2', color: '#4ADE80' },
    ],
  );
  const ids = new Set(detail.speakers.map((speaker) => speaker.id));
  assert.ok(done.payload.segments.length > 0);
  assert.ok(done.payload.segments.every((segment) => ids.has(segment.speakerId)));
});
