/*
 * Checks how the page's embedded files are found, unpacked and given a MIME type. Most lookup
 * tests build a small table with Fixture, which compresses the content with Brotli, and then
 * compare what lookup returns with the original text. One test feeds in bytes that are not valid
 * Brotli and expects an error. The last two read the assets built into the program and check that
 * a page is there and that its scripts are pure ASCII.
 */
#include "host/assets.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

namespace {

// A page table like the generated one, compressed at test time.
class Fixture {
 public:
  void add(const char* path, const std::string& content) {
    std::vector<std::uint8_t> compressed(BrotliEncoderMaxCompressedSize(content.size()) + 16);
    // Goes in as the room in the buffer and comes back as the number of bytes written, to which
    // the buffer is then cut.
    std::size_t size = compressed.size();
    EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                                      content.size(), reinterpret_cast<const std::uint8_t*>(content.data()), &size,
                                      compressed.data()));
    compressed.resize(size);
    storage_.push_back(std::move(compressed));
    // The entry points into the stored buffer and does not own it, so the Fixture has to outlive
    // the tables made from it.
    assets_.push_back({path, storage_.back().data(), storage_.back().size()});
  }
  // Call it after the last add, since another add may move the elements of assets_.
  host::AssetTable table() const { return host::AssetTable(assets_); }

 private:
  // A deque leaves its elements in place as it grows at the end, so the pointers in earlier
  // entries stay valid.
  std::deque<std::vector<std::uint8_t>> storage_;
  std::vector<host::EmbeddedAsset> assets_;
};

std::string text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(AssetTable, ExactPathThenHtmlThenIndexThenThePage) {
  Fixture fixture;
  fixture.add("/index.html", "<html>page</html>");
  fixture.add("/murmelo-logo.svg", "<svg/>");
  fixture.add("/assets/index-a1b2.js", "export {}");
  fixture.add("/about.html", "about");
  fixture.add("/guide/index.html", "guide");
  const auto table = fixture.table();
  // The query is cut off before the search, so "?v=2" finds the script. "/about" has no exact
  // match and gets ".html" added, while "/guide" also has no "/guide.html" and ends at its
  // folder's index. Paths that match nothing, such as "/deep/route/x", get the main page, so
  // routes handled inside the page can be loaded directly.
  const struct {
    const char* request;
    const char* served;
    const char* mime;
    const char* body;
  } cases[] = {
      {"", "/index.html", "text/html", "<html>page</html>"},
      {"/", "/index.html", "text/html", "<html>page</html>"},
      {"/history", "/index.html", "text/html", "<html>page</html>"},
      {"/deep/route/x", "/index.html", "text/html", "<html>page</html>"},
      {"/murmelo-logo.svg", "/murmelo-logo.svg", "image/svg+xml", "<svg/>"},
      {"/assets/index-a1b2.js", "/assets/index-a1b2.js", "text/javascript", "export {}"},
      {"/assets/index-a1b2.js?v=2", "/assets/index-a1b2.js", "text/javascript", "export {}"},
      {"/about", "/about.html", "text/html", "about"},
      {"/guide", "/guide/index.html", "text/html", "guide"},
      {"/guide/", "/guide/index.html", "text/html", "guide"},
  };
  for (const auto& c : cases) {
    const auto found = table.lookup(c.request);
    ASSERT_TRUE(found) << c.request << ": " << found.error();
    EXPECT_EQ(found->path, c.served) << c.request;
    EXPECT_EQ(found->mime_type, c.mime) << c.request;
    EXPECT_EQ(text(found->body), c.body) << c.request;
  }
}

// The fallback needs "/index.html" in the table. Without it a path that matches nothing is an
// error.
TEST(AssetTable, WithoutAPageAnUnknownPathIsAnError) {
  Fixture fixture;
  fixture.add("/logo.svg", "<svg/>");
  EXPECT_FALSE(fixture.table().lookup("/missing"));
}

TEST(AssetTable, CorruptDataIsAnErrorNotACrash) {
  const std::uint8_t garbage[] = {0xff, 0x00, 0x13, 0x37, 0x42};
  const host::EmbeddedAsset assets[] = {{"/index.html", garbage, sizeof garbage}};
  const auto found = host::AssetTable(assets).lookup("/");
  ASSERT_FALSE(found);
  // The prefix names the failing step, which tells this error apart from a path that was not
  // found.
  EXPECT_TRUE(found.error().starts_with("brotli: ")) << found.error();
}

TEST(AssetTable, LargeFilesSurviveTheRoundTrip) {
  std::string big;
  // The remainders run through all values from 0 to 999, which gives 578,000 digits over the loop.
  // The largest product, 199999 * 7919, still fits in a 32-bit int.
  for (int i = 0; i < 200000; ++i) big += std::to_string(i * 7919 % 1000);
  Fixture fixture;
  fixture.add("/index.html", big);
  EXPECT_EQ(text(fixture.table().lookup("/")->body), big);
}

// Only the last part of the path counts, so "/dir.js/file" has no extension. Unknown or missing
// extensions get the general binary type.
TEST(MimeTypes, ByExtensionCaseInsensitively) {
  const struct {
    const char* path;
    const char* mime;
  } cases[] = {
      {"/index.html", "text/html"},
      {"/a/index-x.js", "text/javascript"},
      {"/x.mjs", "text/javascript"},
      {"/s.CSS", "text/css"},
      {"/logo.svg", "image/svg+xml"},
      {"/i.png", "image/png"},
      {"/f.woff2", "font/woff2"},
      {"/d.json", "application/json"},
      {"/noext", "application/octet-stream"},
      {"/dir.js/file", "application/octet-stream"},
      {"/w.wasm", "application/wasm"},
  };
  for (const auto& c : cases) EXPECT_EQ(host::mime_type_for(c.path), c.mime) << c.path;
}

TEST(EmbeddedAssets, TheProgramCarriesAPage) {
  const host::AssetTable table(host::embedded_assets());
  ASSERT_TRUE(table.contains("/index.html"));
  const auto page = table.lookup("/");
  ASSERT_TRUE(page) << page.error();
  // A module script tag shows that this is the built page and not merely some file under that
  // name.
  EXPECT_NE(text(page->body).find("<script type=\"module\""), std::string::npos);
}

// One character beyond Latin-1 makes the web engine hold and parse a whole script as two-byte text.
TEST(EmbeddedAssets, EveryScriptIsPlainAscii) {
  int scripts = 0;
  for (const auto& asset : host::embedded_assets()) {
    const std::string_view path(asset.path);
    if (!path.ends_with(".js")) continue;
    ++scripts;
    // The table holds this one asset, so the lookup cannot fall back to the page and check the
    // wrong content.
    const auto script = host::AssetTable(std::span(&asset, 1)).lookup(path);
    ASSERT_TRUE(script) << script.error();
    // UTF-8 writes every character outside ASCII with bytes from 0x80 up, so looking at single
    // bytes is enough.
    const auto wide = std::ranges::find_if(script->body, [](std::uint8_t byte) { return byte >= 0x80; });
    EXPECT_EQ(wide, script->body.end()) << path << " has a non-ASCII byte at " << (wide - script->body.begin());
  }
  // Without this the test would pass on a program that has no scripts at all.
  EXPECT_GT(scripts, 0);
}

}  // namespace
