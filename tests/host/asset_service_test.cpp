/*
 * Builds a small in-memory interface from Brotli-compressed texts and checks four things: how
 * request paths map to table keys, what serve_asset returns for each kind of file, the exact
 * content security policy text with its per-page script digests, and that damaged or mismatched
 * streams give no response. Each test makes its own Fixture, which compresses the texts, wraps
 * them as AssetEntry values in an AssetTable and builds an ApplicationContext from that table, so
 * no state passes between tests.
 */
#include "host/asset_service.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace vornex {
namespace {

std::vector<std::uint8_t> compress(std::string_view text) {
    // The buffer is sized from the encoder's worst-case bound plus slack; BrotliEncoderCompress
    // reads size as the room available and writes back the bytes it used, which the resize below
    // keeps.
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(
        BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
        reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
    out.resize(size);
    return out;
}

// A small interface build: index page, script, stylesheet, plus pages that exercise the
// ".html" and "/index.html" fallbacks.
struct Fixture {
    std::vector<std::pair<std::string, std::string>> files{
        {"/about.html", "<p>about</p>"},
        {"/assets/index-Ab12.css", "body{margin:0}\n.a{color:red}"},
        {"/assets/index-Cd34.js", "console.log('вёрстка');"},
        {"/docs/index.html", "<p>docs</p>"},
        {"/index.html", "<!doctype html><div id=\"root\"></div>"},
    };
    std::vector<std::vector<std::uint8_t>> streams;
    std::vector<AssetEntry> entries;
    // files, streams and entries are declared before context, so they are constructed before
    // context's initializer calls make(); moving context above them would have make() push into
    // vectors that do not exist yet.
    ApplicationContext context;

    Fixture() : context(make()) {}

    ApplicationContext make() {
        // All streams are compressed before any entry is made, and each entry announces the
        // uncompressed byte length of its text (UTF-8 bytes, not characters, for the script),
        // which the table checks when decoding.
        for (auto& [key, text] : files) streams.push_back(compress(text));
        for (std::size_t i = 0; i < files.size(); ++i)
            entries.push_back({files[i].first, streams[i], files[i].second.size()});
        // The second field is the digest that ends up in script-src, as the policy tests below
        // show.
        EmbeddedAssets embedded{AssetTable(entries), "'sha256-host'", {}, {}};
        return build_application_context(embedded);
    }
    std::string text(const AssetResponse& r) { return std::string(r.body.begin(), r.body.end()); }
};

TEST(AssetService, ResolvesPathsWithTheFallbacks) {
    Fixture f;
    // Unknown paths without an extension fall back to /index.html; /about gains .html and /docs
    // gains /index.html because those keys exist, while /docs/ with its trailing slash and
    // /assets/index-Cd34 without its .js are not completed and also land on the index page.
    struct Case {
        std::string_view path, key;
    } cases[] = {
        {"/", "/index.html"},
        {"", "/index.html"},
        {"/index.html", "/index.html"},
        {"/templates", "/index.html"},
        {"/editor/12", "/index.html"},
        {"/about", "/about.html"},
        {"/docs", "/docs/index.html"},
        {"/docs/", "/index.html"},
        {"/assets/index-Cd34.js", "/assets/index-Cd34.js"},
        {"/assets/index-Cd34", "/index.html"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolve_asset_key(f.context.assets, c.path), c.key) << c.path;
}

TEST(AssetService, ServesTheIndexPageWithThePolicyHeader) {
    Fixture f;
    // The empty path and a path with no key of its own get the same index body and policy as /.
    for (std::string_view path : {"/", "", "/templates"}) {
        auto r = serve_asset(f.context, path);
        ASSERT_TRUE(r) << path;
        EXPECT_EQ(r->content_type, "text/html");
        EXPECT_EQ(f.text(*r), "<!doctype html><div id=\"root\"></div>");
        ASSERT_TRUE(r->content_security_policy);
        EXPECT_NE(
            r->content_security_policy->find("script-src 'self' 'unsafe-inline' 'sha256-host'"),
            std::string::npos);
    }
}

TEST(AssetService, ServesScriptAndStylesheetWholeWithoutPolicy) {
    Fixture f;
    auto css = serve_asset(f.context, "/assets/index-Ab12.css");
    ASSERT_TRUE(css);
    EXPECT_EQ(css->content_type, "text/css");
    EXPECT_EQ(f.text(*css), "body{margin:0}\n.a{color:red}");
    EXPECT_FALSE(css->content_security_policy);
    // Only the HTML response carries a policy; the script body also shows that multibyte UTF-8
    // text comes back byte for byte.
    auto js = serve_asset(f.context, "/assets/index-Cd34.js");
    ASSERT_TRUE(js);
    EXPECT_EQ(js->content_type, "text/javascript");
    EXPECT_EQ(f.text(*js), "console.log('вёрстка');");
    EXPECT_FALSE(js->content_security_policy);
}

TEST(AssetService, PolicyHasTheFiveDirectivesInOrder) {
    Fixture f;
    // The exact text: five directives joined by "; " with no trailing separator, VORNEX_SITE_HOST
    // spliced in by literal concatenation, and the context's digest last in script-src.
    EXPECT_EQ(content_security_policy_for(f.context, "/index.html"),
              "default-src 'self' ipc: http://ipc.localhost vornex: asset: http://asset.localhost "
              "blob: data:; "
              "connect-src ipc: http://ipc.localhost vornex: asset: http://asset.localhost "
              "http://localhost:* ws://localhost:* https://" VORNEX_SITE_HOST
              " https://www." VORNEX_SITE_HOST
              "; "
              "script-src 'self' 'unsafe-inline' 'sha256-host'; "
              "style-src 'self' 'unsafe-inline'; "
              "img-src 'self' asset: http://asset.localhost blob: data:");
}

TEST(AssetService, PageDigestsJoinTheGlobalOneOnTheirPageOnly) {
    Fixture f;
    // Page digests are keyed by asset key; an empty list for /index.html adds nothing.
    f.context.page_script_digests = {{"/about.html", {"'sha256-about'"}}, {"/index.html", {}}};
    // The ";" at the end of the searched text shows that the page digest is the last source of
    // script-src, right after the global one.
    EXPECT_NE(content_security_policy_for(f.context, "/about.html")
                  .find("script-src 'self' 'unsafe-inline' 'sha256-host' 'sha256-about';"),
              std::string::npos);
    EXPECT_EQ(content_security_policy_for(f.context, "/index.html").find("sha256-about"),
              std::string::npos);
}

TEST(AssetService, DamagedStreamIsNotServed) {
    Fixture f;
    auto stream = f.streams[1];
    // Halving the compressed stylesheet stream leaves an incomplete Brotli stream, and get returns
    // nullopt, not partial text.
    stream.resize(stream.size() / 2);
    AssetEntry broken[] = {{"/index.html", stream, f.files[1].second.size()}};
    AssetTable table(broken);
    EXPECT_EQ(table.get("/index.html"), std::nullopt);
    // A stream that decodes to more than its entry announces is refused as well.
    AssetEntry longer[] = {{"/index.html", f.streams[1], 3}};
    // The stylesheet decodes to 28 bytes ("body{margin:0}" is 14, the newline 1, ".a{color:red}"
    // 13), well above the announced 3.
    EXPECT_EQ(AssetTable(longer).get("/index.html"), std::nullopt);
    // A key missing from the table also gives nullopt.
    EXPECT_EQ(AssetTable({}).get("/index.html"), std::nullopt);
}

TEST(AssetService, EmptyTableServesNothing) {
    EmbeddedAssets embedded{AssetTable({}), "", {}, {}};
    // Without an /index.html key even the fallback for / has nothing to serve.
    EXPECT_EQ(serve_asset(build_application_context(embedded), "/"), std::nullopt);
}

}  // namespace
}  // namespace vornex
