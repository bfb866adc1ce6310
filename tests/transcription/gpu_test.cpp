// A whisper run on the GPU through ggml's Vulkan backend, and without one. Each group runs in a
// process of its own, under the Vulkan environment its CTest entry sets: on lavapipe (Mesa's
// software device, named by GGML_VK_VISIBLE_DEVICES since ggml skips devices of type CPU), or with
// every Vulkan driver hidden.
#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "transcription/gpu_device.h"
#include "transcription/job_fixture.h"
#include <ggml-backend.h>

namespace {

using common::Json;

Json job(const std::string& job_id, const std::string& path, const Json& gpu_mode) {
  return Json{{"jobId", job_id}, {"path", path}, {"model", "tiny"}, {"language", "en"}, {"gpuMode", gpu_mode}};
}

bool gpu_backend_loaded() { return ggml_backend_reg_by_name("Vulkan") != nullptr; }

// What the settings page is told about the last run that asked for the GPU.
Json last_run_reported(testing_support::WatchedApp& app) {
  const auto status = app.invoke("get_gpu_status");
  EXPECT_TRUE(status) << status.error();
  if (!status) return nullptr;
  EXPECT_EQ((*status)["backend"], "Vulkan");
  return (*status)["lastRun"];
}

using OnLavapipe = testing_support::TranscriptionJobs;

TEST_F(OnLavapipe, AJobRunsOnTheVulkanDeviceAndSavesItsSegments) {
  const auto clip = testing_support::make_speech_clip(data.path(), "Good morning. The weather is fine today.");
  // Lavapipe compiles each shader pipeline with LLVM on first use, which takes minutes on a fresh
  // machine (Mesa keeps them in its disk cache for later runs).
  const auto answer = finish(start(job("job_gpu", clip.string(), nullptr)), std::chrono::minutes(10));
  ASSERT_TRUE(answer) << answer.error();

  const auto used = transcription::last_gpu_use();
  ASSERT_TRUE(used.tried);
  ASSERT_TRUE(used.device) << "the run found no GPU";
  EXPECT_EQ(used.device->name, "Vulkan0");
  EXPECT_NE(used.device->description.find("llvmpipe"), std::string::npos) << used.device->description;
  EXPECT_TRUE(app.events_named("transcription:gpuFallback").empty());
  EXPECT_EQ(last_run_reported(app), Json({{"device", used.device->description}}));

  const auto done = app.events_named("transcription:done");
  ASSERT_EQ(done.size(), 1u);
  const auto stored = history::get_transcript(*db, "job_gpu");
  ASSERT_TRUE(stored) << stored.error();
  // Random weights: the text says nothing, and may differ from a run on the CPU.
  EXPECT_EQ(transcription::segments_json(stored->segments), done[0].payload["segments"]);
}

// Run both with lavapipe visible and with every driver hidden: a GPU mode "cpu" job never loads the
// GPU backend, so it neither starts a driver nor announces a fallback.
using GpuModeCpu = testing_support::TranscriptionJobs;

TEST_F(GpuModeCpu, NeverLoadsTheGpuBackendNorFallsBack) {
  const auto clip = testing_support::make_speech_clip(data.path(), "Good morning.");
  const auto answer = finish(start(job("job_cpu", clip.string(), "cpu")));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_TRUE(app.events_named("transcription:gpuFallback").empty());
  EXPECT_FALSE(gpu_backend_loaded());
  EXPECT_FALSE(transcription::last_gpu_use().tried);
  EXPECT_TRUE(last_run_reported(app).is_null());
}

using WithoutVulkanDrivers = testing_support::TranscriptionJobs;

TEST_F(WithoutVulkanDrivers, AJobFallsBackOnceAndFinishesOnTheCpu) {
  const auto clip = testing_support::make_speech_clip(data.path(), "Good morning.");
  testing_support::LogCapture log;
  for (const Json& mode : {Json(nullptr), Json("metal"), Json("CPU")}) {
    const std::string job_id = "job_" + std::to_string(app.events_named("transcription:done").size());
    const auto fallbacks_before = app.events_named("transcription:gpuFallback").size();
    const auto answer = finish(start(job(job_id, clip.string(), mode)));
    ASSERT_TRUE(answer) << mode << ": " << answer.error();
    const auto fallbacks = app.events_named("transcription:gpuFallback");
    ASSERT_EQ(fallbacks.size(), fallbacks_before + 1) << mode;
    EXPECT_TRUE(fallbacks.back().payload.is_null());
    EXPECT_TRUE(history::get_transcript(*db, job_id)) << mode;
  }
  const auto used = transcription::last_gpu_use();
  EXPECT_TRUE(used.tried);
  EXPECT_FALSE(used.device);
  EXPECT_EQ(last_run_reported(app), Json({{"device", nullptr}}));
  EXPECT_NE(log.text().find("[transcription] no GPU, running on the CPU: "), std::string::npos) << log.text();
}

}  // namespace
