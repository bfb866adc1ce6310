// The JSON reader on a real manifest and on hostile text. A 100,000-segment bundle manifest is read
// by the duplicate-refusing parse and by the bundle's manifest reader, beside the JSON library's
// plain parse of the same text (goal: within 2x). A late-keyed text, 250 nested objects each given
// five keys after its child around an array of 1,000,000 zeros, is read by both, the reader finding
// it under a key it does not ask for, beside the library's plain parse of a text of the same size
// without nesting (goal: within 2x; a parse that copied each finished child whenever its parent
// grew would take minutes), and beside our own parse of that flat text. Then hostile manifests, each in a child process
// of its own so its peak memory is its own: 300,000 empty objects under a key no reader asks for, and 16 MiB and 64 MiB
// of "[" (goal: each fails or finishes within 1 s and 100 MB). The hostile runs come first, so no child inherits the
// large manifest.
#include <malloc.h>
#include <unistd.h>

#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "common/json.h"
#include "exporter/bundle_manifest.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace murmz = exporter::murmz;

std::string manifest_of(std::size_t segments) {
  murmz::Bundle bundle;
  bundle.app_version = "1.0.0";
  murmz::Transcript& transcript = bundle.transcript;
  transcript.file_name = "Long interview";
  transcript.model = "small";
  transcript.language = "en";
  transcript.source_type = "file";
  transcript.original_media_file_name = "interview.m4a";
  transcript.speakers = {{1, "Ann", "#4ADE80"}, {2, "Bob", "#60A5FA"}};
  for (std::size_t i = 0; i < segments; ++i) {
    const auto at = static_cast<std::int64_t>(i) * 3000;
    transcript.segments.push_back({static_cast<std::int64_t>(i), at, at + 2800,
                                   "and that is why the second sample was taken again the next morning",
                                   static_cast<std::int64_t>(1 + i % 2)});
  }
  return murmz::write_manifest(bundle);
}

// A valid manifest whose transcript carries `value` under a key that no reader asks for.
std::string manifest_with_extra(const std::string& value) {
  std::string text = manifest_of(1);
  text.replace(text.find("\"fileName\""), 0, "\"extra\": " + value + ",\n    ");
  return text;
}

// The median wall time of each reader over `rounds` rounds, the readers taking turns within each
// round so that none gets a warmer heap or a quieter machine than the others.
std::vector<double> median_seconds(const std::vector<std::function<bool()>>& readers, int rounds = 7) {
  std::vector<std::vector<double>> seconds(readers.size());
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < readers.size(); ++i) {
      const auto start = Clock::now();
      if (!readers[i]()) std::printf("  (a run failed)\n");
      seconds[i].push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
  }
  std::vector<double> medians;
  for (auto& each : seconds) {
    std::sort(each.begin(), each.end());
    medians.push_back(each[each.size() / 2]);
  }
  return medians;
}

// `depth` nested objects, each given five keys after its child, around an array of `zeros` zeros.
std::string late_keyed(int depth, int zeros) {
  std::string text;
  for (int level = 0; level < depth; ++level) text += "{\"child\":";
  text += "[0";
  for (int i = 1; i < zeros; ++i) text += ",0";
  text += "]";
  for (int level = 0; level < depth; ++level) text += R"(,"k1":1,"k2":2,"k3":3,"k4":4,"k5":5})";
  return text;
}

// One object holding the same array and as many keys, padded with blanks to `size` bytes.
std::string flat_of_size(int keys, int zeros, std::size_t size) {
  std::string text = "{\"child\":[0";
  for (int i = 1; i < zeros; ++i) text += ",0";
  text += "]";
  for (int key = 0; key < keys; ++key) text += ",\"k" + std::to_string(key) + "\":" + std::to_string(key % 10);
  if (text.size() + 1 < size) text.append(size - text.size() - 1, ' ');
  return text + "}";
}

struct Hostile {
  const char* name;
  std::function<std::string()> make;
};

// Makes the text and reads it as a bundle's manifest in a child: wall time, peak memory, outcome.
void run_hostile(const Hostile& hostile) {
  int report[2];
  if (::pipe(report) != 0) return;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(report[0]);
    const std::string text = hostile.make();
    const auto start = Clock::now();
    const auto read = murmz::read_manifest(text);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    char line[512];
    std::snprintf(line, sizeof line, "%.3f s, input %.1f MB, %s", seconds, static_cast<double>(text.size()) / 1e6,
                  read ? "read" : ("refused: " + read.error().substr(0, 80)).c_str());
    (void)!::write(report[1], line, std::string_view(line).size());
    ::_exit(0);
  }
  ::close(report[1]);
  char line[512] = {};
  (void)!::read(report[0], line, sizeof line - 1);
  ::close(report[0]);
  int status = 0;
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  std::printf("  %-40s %s, peak %.1f MB\n", hostile.name, line, static_cast<double>(usage.ru_maxrss) / 1024.0);
}

}  // namespace

int main() {
  std::printf("Hostile manifests, each in a child process:\n");
  const Hostile hostile[] = {
      {"300,000 {} under an unlisted key",
       [] {
         std::string many = "[";
         for (int i = 0; i < 300000; ++i) many += i == 0 ? "{}" : ",{}";
         return manifest_with_extra(many + "]");
       }},
      {"16 MiB of [", [] { return std::string(16 << 20, '['); }},
      {"64 MiB of [", [] { return std::string(64 << 20, '['); }},
  };
  for (const Hostile& each : hostile) run_hostile(each);

  // From here on every reader works in the same warm heap: none pays for fresh pages because the
  // reader before it happened to hand its memory back to the system.
  ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 1 << 30);
  const std::string manifest = manifest_of(100000);
  std::printf("100,000-segment manifest, %.1f MB, median of 7 rounds:\n", static_cast<double>(manifest.size()) / 1e6);
  const std::vector<double> seconds = median_seconds({
      [&] { return !common::Json::parse(manifest).is_null(); },
      [&] { return common::parse_json_unique_keys(manifest).has_value(); },
      [&] { return murmz::read_manifest(manifest).has_value(); },
  });
  const double plain = seconds[0], unique = seconds[1], reader = seconds[2];
  std::printf("  plain parse of the JSON library     %.3f s\n", plain);
  std::printf("  parse refusing repeated keys        %.3f s (%.2fx)\n", unique, unique / plain);
  std::printf("  bundle manifest reader              %.3f s (%.2fx)\n", reader, reader / plain);

  constexpr int kDepth = 250, kZeros = 1000000;
  const std::string nested = late_keyed(kDepth, kZeros);
  const std::string flat = flat_of_size(kDepth * 5, kZeros, nested.size());
  const std::string nested_manifest = manifest_with_extra(nested);
  std::printf("Late-keyed text, %d levels around %d zeros, %.2f MiB, median of 7 rounds:\n", kDepth, kZeros,
              static_cast<double>(nested.size()) / (1 << 20));
  const std::vector<double> late = median_seconds({
      [&] { return !common::Json::parse(flat).is_null(); },
      [&] { return common::parse_json_unique_keys(flat).has_value(); },
      [&] { return common::parse_json_unique_keys(nested).has_value(); },
      [&] { return murmz::read_manifest(nested_manifest).has_value(); },
  });
  std::printf("  plain parse of the JSON library, the same size without nesting  %.3f s\n", late[0]);
  std::printf("  parse refusing repeated keys, the same size without nesting     %.3f s (%.2fx)\n", late[1],
              late[1] / late[0]);
  std::printf("  parse refusing repeated keys, late-keyed                        %.3f s (%.2fx, goal within 2x)\n",
              late[2], late[2] / late[0]);
  std::printf("  bundle manifest reader, late-keyed under an unlisted key        %.3f s (%.2fx, goal within 2x)\n",
              late[3], late[3] / late[0]);

  return 0;
}
