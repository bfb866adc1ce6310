// The main road in the real program: a spoken file goes in through the bridge, the job reports its
// progress and its end as events, and the transcript is then in the library.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { startProgram, waitFor } from './harness.mjs';

const modelGenerator = process.env.MURMELO_MODEL_GENERATOR;
const parakeetTestModel = process.env.MURMELO_PARAKEET_TEST_MODEL;
let app;
let clip;

before(async () => {
  app = await startProgram();
  await app.waitForPage();
  // A small whisper model with random weights stands in for "tiny"; no trained model is downloaded.
  const models = join(app.state, 'data', 'Murmelo', 'models');
  mkdirSync(models, { recursive: true });
  execFileSync(modelGenerator, ['--preset', 'test', '--output', join(models, 'ggml-tiny.bin')]);
  // A tiny random Parakeet model, complete with its marker, stands in for the downloaded one.
  const parakeet = join(models, 'parakeet', 'parakeet-tdt-0.6b-v3');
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
