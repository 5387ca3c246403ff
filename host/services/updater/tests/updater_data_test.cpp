// The updater's pure parts: version order, target keys and endpoint variables, the release
// description in both shapes and the package choice, minisign verification against real
// minisign signatures (and altered ones), the staging of a verified package and the Windows
// installer's command line.
#include <gtest/gtest.h>
#include <sodium.h>

#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/services/updater/minisign.h"
#include "host/services/updater/release.h"
#include "host/services/updater/tests/feed_fixtures.h"
#include "host/services/updater/update_client.h"
#include "host/services/updater/windows_installer.h"

namespace {

using namespace host::updater;
using updater_test::fixtures;
using updater_test::read_text;
namespace fs = std::filesystem;

// Parses a version for the tables below. The expectation prints the text that failed to parse, and
// the default value lets the test go on, since a fatal assertion cannot be used in a function that
// returns a value.
host::SemVer v(const std::string& text) {
  auto parsed = host::parse_semver(text);
  EXPECT_TRUE(parsed) << text;
  return parsed.value_or(host::SemVer{});
}

// compare_versions gives a negative, zero or positive number, and the tests rely on its sign
// alone. The last row reaches 18446744073709551615, the largest 64-bit unsigned value, so a number
// that was narrowed or held as signed would sort wrongly or fail to parse.
TEST(VersionOrder, FollowsNumbersThenPreReleaseThenBuildMetadata) {
  // Each row: lower < higher.
  const std::vector<std::pair<std::string, std::string>> ascending = {
      {"1.2.3", "1.2.4"},
      {"1.2.3", "1.3.0"},
      {"1.2.3", "2.0.0"},
      {"1.9.0", "1.10.0"},                    // numeric, not textual
      {"1.2.3-rc.1", "1.2.3"},                // a pre-release is lower than its release
      {"1.2.3-alpha", "1.2.3-alpha.1"},       // a longer list of equal identifiers is higher
      {"1.2.3-alpha.1", "1.2.3-alpha.beta"},  // numbers sort before names
      {"1.2.3-beta.2", "1.2.3-beta.11"},      // numeric identifiers numerically
      {"1.2.3-beta.11", "1.2.3-rc.1"},
      {"1.2.3", "1.2.3+ci5"},  // build metadata counts, after everything else
      {"1.2.3+ci5", "1.2.3+ci6"},
      {"1.2.3-rc.1+zzz", "1.2.3"},
      {"18446744073709551614.0.0", "18446744073709551615.0.0"},
  };
  // Both directions are compared, so a function that answers "lower" whichever way round it is
  // asked fails here.
  for (const auto& [lower, higher] : ascending) {
    EXPECT_LT(compare_versions(v(lower), v(higher)), 0) << lower << " < " << higher;
    EXPECT_GT(compare_versions(v(higher), v(lower)), 0) << higher << " > " << lower;
  }
  // Equality needs the build metadata to match as well: by the rows above, 1.2.3 and 1.2.3+ci5 are
  // not equal.
  EXPECT_EQ(compare_versions(v("1.2.3-rc.1+b"), v("1.2.3-rc.1+b")), 0);
}

// Every row is judged against an installed 1.2.3. With downgrades allowed a differing version
// counts as an update in either direction, but the same version still does not, or a program would
// go on offering itself the release it already runs.
TEST(VersionOrder, AnUpdateIsHigherUnlessDowngradesAreAllowed) {
  struct Row {
    std::string release;
    bool allow_downgrades;
    bool update;
  };
  const Row rows[] = {
      {"1.2.4", false, true},     {"1.3.0", false, true},  {"2.0.0", false, true},
      {"1.2.3", false, false},    {"1.2.2", false, false}, {"1.2.3-rc.1", false, false},
      {"1.2.3+ci5", false, true}, {"1.2.2", true, true},   {"1.2.3-rc.1", true, true},
      {"1.2.3", true, false},     {"1.3.0", true, true},
  };
  for (const auto& row : rows)
    EXPECT_EQ(is_update(v(row.release), v("1.2.3"), row.allow_downgrades), row.update)
        << row.release << " downgrades=" << row.allow_downgrades;
}

// The order of the returned keys is the order in which choose_package tries them, so the key with
// the installer kind has to come before the bare one. An empty kind counts as no kind; otherwise
// the list would start with "windows-x86_64-", with a dangling dash.
TEST(TargetKeys, KindFirstThenBareKey) {
  struct Row {
    std::string os, arch;
    std::optional<std::string> kind;
    std::vector<std::string> keys;
  };
  const Row rows[] = {
      {"linux", "x86_64", std::nullopt, {"linux-x86_64"}},
      {"windows", "x86_64", std::nullopt, {"windows-x86_64"}},
      {"windows", "x86_64", "nsis", {"windows-x86_64-nsis", "windows-x86_64"}},
      {"windows", "x86_64", "msi", {"windows-x86_64-msi", "windows-x86_64"}},
      {"windows", "x86_64", "", {"windows-x86_64"}},
  };
  for (const auto& row : rows) {
    // The view refers to the string held in the row, which lives in the table for the whole loop.
    // It stays empty for a row without a kind.
    std::optional<std::string_view> kind;
    if (row.kind) kind = *row.kind;
    EXPECT_EQ(target_keys(row.os, row.arch, kind), row.keys);
  }
}

TEST(TargetKeys, EndpointVariablesAndTheirEncodedFormsAreReplaced) {
  // The endpoint below uses bundle_type and target in both plain and percent-encoded form, the
  // latter with upper-case and lower-case hex digits, in the path and in the query. A replacement
  // that stops at the first match or knows one spelling leaves a variable behind.
  Machine machine{"windows", "x86_64", "msi"};
  EXPECT_EQ(substitute_endpoint("https://h/{{target}}/{{arch}}/{{current_version}}/"
                                "%7B%7Bbundle_type%7D%7D/%7b%7btarget%7d%7d?v={{bundle_type}}",
                                "1.2.3", machine),
            "https://h/windows/x86_64/1.2.3/msi/windows?v=msi");
  // An endpoint without variables has to come back unchanged.
  EXPECT_EQ(substitute_endpoint("https://h/latest.json", "1.2.3", machine),
            "https://h/latest.json");
}

// parse_release returns either a Release or a text saying what is wrong. A description fits one of
// two shapes: a `platforms` object with an entry per target, or a single `url` and `signature` at
// the top, which ends up in `tailored`.
TEST(ReleaseDescription, ParsesBothShapesAndNamesWhatIsWrong) {
  auto ok = parse_release(R"({"version":"1.3.0","notes":"n","pub_date":"2026-12-01T09:30:00Z",
      "platforms":{"linux-x86_64":{"url":"https://x/p","signature":"s"}}})");
  // The failure message is evaluated only when the assertion fails, so reading the error text out
  // of the variant does not throw for a good release.
  ASSERT_TRUE(std::holds_alternative<Release>(ok)) << std::get<std::string>(ok);
  const auto& release = std::get<Release>(ok);
  EXPECT_EQ(release.version_text, "1.3.0");
  EXPECT_EQ(release.notes, "n");
  EXPECT_EQ(release.pub_date, "2026-12-01T09:30:00Z");
  // The two shapes exclude each other here: a description with `platforms` leaves `tailored`
  // empty, which is how choose_package can tell them apart.
  EXPECT_TRUE(release.platforms && !release.tailored);

  auto tailored = parse_release(R"({"version":"2.0.0","url":"https://x/p","signature":"s"})");
  ASSERT_TRUE(std::holds_alternative<Release>(tailored));
  EXPECT_EQ(std::get<Release>(tailored).tailored->url, "https://x/p");

  // Bodies that are valid JSON but not a valid description, with the exact text expected for each.
  // A `url` without `signature` is reported like a description with neither, and 01.2.3 is refused
  // because semantic versioning forbids leading zeros.
  const std::pair<std::string, std::string> bad[] = {
      {R"({"notes":"x"})", "missing field `version`"},
      {R"({"version":1})", "field `version` is not a string"},
      {R"({"version":"1.2"})", "invalid semantic version `1.2`"},
      {R"({"version":"01.2.3","url":"u","signature":"s"})", "invalid semantic version `01.2.3`"},
      {R"({"version":"1.3.0"})",
       "the release description has neither `platforms` nor `url` and `signature`"},
      {R"({"version":"1.3.0","url":"u"})",
       "the release description has neither `platforms` nor `url` and `signature`"},
      {R"({"version":"1.3.0","platforms":[]})", "field `platforms` is not an object"},
      {R"({"version":"1.3.0","notes":5,"url":"u","signature":"s"})",
       "field `notes` is not a string"},
      {R"([1,2])", "the release description is not a JSON object"},
  };
  for (const auto& [body, reason] : bad) {
    auto parsed = parse_release(body);
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << body;
    EXPECT_EQ(std::get<std::string>(parsed), reason) << body;
  }
  // Bodies that are not JSON at all: a web page, a response cut short and an empty one. Each must
  // come back as an error text and not as an exception; just the words "parse error" are compared,
  // not the whole message.
  for (std::string body : {"<html>", R"({"version":"1.3.0","platf)", ""}) {
    auto parsed = parse_release(body);
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << body;
    EXPECT_NE(std::get<std::string>(parsed).find("parse error"), std::string::npos);
  }
}

// choose_package tries the given keys in order when no target is named. A named target replaces
// that list: it is looked up alone, and a miss is an error even if one of the fallback keys would
// have matched.
TEST(ReleaseDescription, PackageChoiceFallsBackAndNamesTheKeysTried) {
  auto release_with = [](const std::string& platforms) {
    // Wraps a `platforms` object in a minimal description. std::get throws if the result does not
    // parse, so a mistyped row ends the test. It also means that an entry without a signature
    // passes parse_release and is passed over later, at the choice.
    return std::get<Release>(parse_release(R"({"version":"1.3.0","platforms":)" + platforms + "}"));
  };
  const std::vector<std::string> keys = {"windows-x86_64-msi", "windows-x86_64"};
  struct Row {
    std::string platforms;
    std::optional<std::string> target;
    std::string url_or_error;
  };
  const Row rows[] = {
      {R"({"windows-x86_64-msi":{"url":"msi","signature":"s"},"windows-x86_64":{"url":"bare","signature":"s"}})",
       std::nullopt, "msi"},
      {R"({"windows-x86_64":{"url":"bare","signature":"s"}})", std::nullopt, "bare"},
      // An entry without its signature does not count.
      {R"({"windows-x86_64-msi":{"url":"msi"},"windows-x86_64":{"url":"bare","signature":"s"}})",
       std::nullopt, "bare"},
      {R"({"linux-x86_64":{"url":"l","signature":"s"}})", std::nullopt,
       R"( None of the fallback platforms `["windows-x86_64-msi", "windows-x86_64"]` were found in the response `platforms` object)"},
      {R"({"linux-x86_64":{"url":"l","signature":"s"}})", "linux-x86_64", "l"},
      {R"({"windows-x86_64":{"url":"bare","signature":"s"}})", "windows-x86_64-nsis",
       "the platform `windows-x86_64-nsis` was not found in the response `platforms` object"},
  };
  // The URL of the chosen package and the error text share one column, so a row that fails where
  // it should choose, or the reverse, shows up as a plain text difference.
  for (const auto& row : rows) {
    auto chosen = choose_package(release_with(row.platforms), keys, row.target);
    std::string got = std::holds_alternative<PackageRef>(chosen) ? std::get<PackageRef>(chosen).url
                                                                 : std::get<std::string>(chosen);
    EXPECT_EQ(got, row.url_or_error) << row.platforms;
  }
  auto tailored =
      std::get<Release>(parse_release(R"({"version":"1.3.0","url":"t","signature":"s"})"));
  // A tailored description has one package, which is taken whatever the keys and the named target
  // say.
  EXPECT_EQ(std::get<PackageRef>(choose_package(tailored, keys, "anything")).url, "t");
}

// Real minisign signatures of the fixture package, and altered copies.
class Minisign : public testing::Test {
 protected:
  // Runs before each test of the fixture, so every test starts from unaltered copies of the key,
  // package and signature. A fatal failure here keeps the test body from running with an empty
  // key.
  void SetUp() override {
    std::string error;
    auto parsed = parse_public_key_setting(updater_test::feed_key_setting(), &error);
    ASSERT_TRUE(parsed) << error;
    key = *parsed;
    auto bytes = read_text(fixtures() / "package.bin");
    package.assign(bytes.begin(), bytes.end());
    sig = read_text(fixtures() / "package.sig");
  }
  // Splits at line feeds and drops them; a final line feed gives no extra empty line. For text
  // that ends in a line feed, joined(lines(text)) is therefore the text itself, so an altered file
  // differs in nothing but the line a test replaced.
  static std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  static std::string joined(const std::vector<std::string>& l) {
    std::string out;
    for (const auto& line : l) out += line + "\n";
    return out;
  }
  static std::string b64(const std::string& bytes) {
    // The length reported by libsodium includes the terminating NUL. For the 74 bytes of a
    // signature blob that is 25 groups of 4 characters plus 1, so 101, and 100 remain once the NUL
    // is dropped.
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();  // the terminating NUL
    return out;
  }
  // The signature file with its signature line's blob changed by `change`.
  std::string with_blob(const std::function<void(std::string&)>& change) const {
    auto l = lines(sig);
    std::string blob = *decode_base64(l[1]);
    change(blob);
    l[1] = b64(blob);
    return joined(l);
  }
  MinisignPublicKey key;
  std::vector<std::uint8_t> package;
  std::string sig;
};

// verify returns the reason for a refusal, so an empty optional means accepted. The same package
// is checked against a prehashed and a legacy signature, which the caller need not tell apart.
TEST_F(Minisign, AcceptsPrehashedAndLegacySignaturesOfTheKey) {
  EXPECT_EQ(verify(key, sig, package), std::nullopt);
  EXPECT_EQ(verify(key, read_text(fixtures() / "package.legacy.sig"), package), std::nullopt);
  EXPECT_EQ(trusted_comment(sig), "vora update package");
  auto crlf = sig;
  // Advancing by 2 steps over the pair just written. The replacement puts the line feed at at + 1,
  // so a smaller step would find it again and never end: "a\nb" becomes "a\r\nb" with the search
  // going on from index 3.
  for (std::size_t at = 0; (at = crlf.find('\n', at)) != std::string::npos; at += 2)
    crlf.replace(at, 1, "\r\n");
  EXPECT_EQ(verify(key, crlf, package), std::nullopt);
}

// Every row changes one thing about a good signature or its input and expects the text for that
// fault. The blob is 2 bytes of algorithm, 8 of key id and 64 of signature, so index 1 falls in
// the algorithm, 5 in the key id and 40 in the signature.
TEST_F(Minisign, RefusesEveryAlteredOrForeignSignatureWithItsText) {
  auto tampered = package;
  tampered[1000] ^= 1;
  auto l = lines(sig);
  auto comment = l;
  // The signature over the package still holds for this copy. It must fail because the global
  // signature covers the signature together with the trusted comment, so the comment cannot be
  // changed alone.
  comment[2] = "trusted comment: vora update package 9.9.9";
  auto global = l;
  // 64 bytes is the right length for a signature, so this line decodes properly and has to be
  // refused by the verification, not for its encoding.
  global[3] = b64(std::string(64, 'x'));
  const std::vector<
      std::tuple<std::string, std::string, std::vector<std::uint8_t>, std::string_view>>
      rows = {
          {"tampered package", sig, tampered, kVerificationFailed},
          {"legacy over tampered package", read_text(fixtures() / "package.legacy.sig"), tampered,
           kVerificationFailed},
          {"other key", read_text(fixtures() / "package.other.sig"), package, kOtherKey},
          {"wrong key id", with_blob([](std::string& b) { b[5] ^= 0x10; }), package, kOtherKey},
          {"unknown algorithm", with_blob([](std::string& b) { b[1] = 'X'; }), package,
           kUnsupportedAlgorithm},
          {"signature bit flipped", with_blob([](std::string& b) { b[40] ^= 1; }), package,
           kVerificationFailed},
          {"tampered trusted comment", joined(comment), package, kVerificationFailed},
          {"forged global signature", joined(global), package, kVerificationFailed},
          {"truncated", sig.substr(0, sig.size() / 2), package, kInvalidEncoding},
          {"short blob", with_blob([](std::string& b) { b.pop_back(); }), package,
           kInvalidEncoding},
          {"no untrusted comment", joined({l[1], l[1], l[2], l[3]}), package, kInvalidEncoding},
          {"empty", "", package, kInvalidEncoding},
      };
  // An accepted signature turns into the text "<accepted>", which matches none of the expected
  // reasons, so a wrongly accepted row fails and says so.
  for (const auto& [name, signature, data, expected] : rows)
    EXPECT_EQ(verify(key, signature, data).value_or("<accepted>"), expected) << name;
}

// The legacy check hashes the data into the challenge as it comes: it must agree with the
// library's own verification for signatures of fresh keys over data fed in any pieces,
// including signatures the library refuses (a flipped bit, S + L, a message changed).
TEST(MinisignStream, LegacySignaturesAgreeWithTheLibraryWhateverThePieces) {
  // sodium_init returns 0 the first time, 1 when the library was already initialised and -1 on
  // failure, so both 0 and 1 are fine whatever other tests ran before.
  ASSERT_GE(sodium_init(), 0);
  unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(pk, sk);
  MinisignPublicKey key;
  // The id is random but must be the same in the key and in the blob that sig_file builds;
  // otherwise the check would stop at the foreign key before it looks at the signature.
  randombytes_buf(key.key_id.data(), key.key_id.size());
  std::memcpy(key.key.data(), pk, sizeof pk);
  auto b64 = [](const unsigned char* bytes, std::size_t size) {
    std::string out(sodium_base64_encoded_len(size, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes, size, sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();
    return out;
  };
  // A ".sig" file of the legacy form for `signature`, with a valid global signature.
  auto sig_file = [&](const unsigned char* signature) {
    // The blob comes to 74 bytes: the two letters of the legacy algorithm, the key id and the
    // signature.
    std::string blob = "Ed";
    blob.append(reinterpret_cast<const char*>(key.key_id.data()), 8);
    blob.append(reinterpret_cast<const char*>(signature), crypto_sign_BYTES);
    std::string comment = "c";
    // The global signature is made over the signature bytes as passed in, altered or not. It is
    // therefore valid in every variant, and a refusal can come only from the signature over the
    // data.
    std::vector<unsigned char> global_text(signature, signature + crypto_sign_BYTES);
    global_text.insert(global_text.end(), comment.begin(), comment.end());
    unsigned char global[crypto_sign_BYTES];
    crypto_sign_detached(global, nullptr, global_text.data(), global_text.size(), sk);
    return "untrusted comment: u\n" +
           b64(reinterpret_cast<const unsigned char*>(blob.data()), blob.size()) +
           "\ntrusted comment: " + comment + "\n" + b64(global, sizeof global) + "\n";
  };
  // S + L: the same point, an encoding the library refuses.
  auto add_order = [](unsigned char* s) {
    static const unsigned char order[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58,
                                            0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
                                            0,    0,    0,    0,    0,    0,    0,    0,
                                            0,    0,    0,    0,    0,    0,    0,    0x10};
    // Adds from the least significant byte up, carrying into the next. For example 0x20 + 0xed is
    // 0x10d: 0x0d is stored and 1 carried. Nothing is lost at the top, because S of a fresh
    // signature is below L and the sum of the two fits in 32 bytes.
    unsigned carry = 0;
    for (int i = 0; i < 32; ++i) {
      unsigned sum = s[i] + order[i] + carry;
      s[i] = static_cast<unsigned char>(sum);
      carry = sum >> 8;
    }
  };
  // Ed25519 hashes 64 bytes of R and public key ahead of the message, and SHA-512 works in blocks
  // of 128. A message of 63 bytes thus ends one byte short of a block and one of 64 exactly fills
  // it; 0 leaves nothing to feed at all.
  for (std::size_t size : {0u, 1u, 63u, 64u, 1000u, 100000u}) {
    std::vector<std::uint8_t> message(size);
    randombytes_buf(message.data(), message.size());
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, message.data(), message.size(), sk);
    // Variant 0 is untouched, 1 flips a bit in byte 8, within the first half of the signature, 2
    // adds L to the second half, and 3 changes the middle byte of the message. An empty message
    // has no byte to change, so there variant 3 is the same as variant 0.
    for (int variant = 0; variant < 4; ++variant) {
      unsigned char used[crypto_sign_BYTES];
      std::memcpy(used, signature, sizeof used);
      // A copy, because variant 3 alters it and the next size's signature and variants must not
      // depend on that.
      auto data = message;
      if (variant == 1) used[variant + 7] ^= 0x04;
      if (variant == 2) add_order(used + 32);
      if (variant == 3 && !data.empty()) data[data.size() / 2] ^= 1;
      // The library's verdict is the expected value, so no table of outcomes is needed and the
      // empty message in variant 3 is handled without a special case.
      bool library = crypto_sign_verify_detached(used, data.data(), data.size(), pk) == 0;
      // begin accepts even the altered signatures, as their form and key id are right; the verdict
      // comes from finish, after the data has gone through.
      auto begun = SignatureCheck::begin(key, sig_file(used));
      ASSERT_TRUE(std::holds_alternative<SignatureCheck>(begun));
      // The last piece is cut to what remains. For 63 bytes, pieces of 1 to 10 make 55 and the
      // eleventh has 8. With an empty message update is never called and finish follows begin
      // directly.
      auto& check = std::get<SignatureCheck>(begun);
      // Pieces of 1, 2, 3, ... bytes.
      for (std::size_t at = 0, piece = 1; at < data.size(); at += piece, ++piece)
        check.update(std::span(data).subspan(at, std::min(piece, data.size() - at)));
      EXPECT_EQ(!check.finish().has_value(), library) << "size " << size << " variant " << variant;
      // Agreement alone would also hold if both sides refused everything, so the untouched
      // signature must be accepted as well.
      if (variant == 0) {
        EXPECT_TRUE(library);
      }
    }
  }
}

// A setting that does not decode and a key of the wrong algorithm give different texts. The second
// case goes through parse_public_key, which takes the text of the key file itself, so the blob can
// be altered without encoding the whole file again.
TEST_F(Minisign, PublicKeySettingMustBeAnEdKeyFile) {
  std::string error;
  EXPECT_FALSE(parse_public_key_setting("not base64", &error));
  EXPECT_EQ(error, kInvalidEncoding);
  auto key_lines = lines(read_text(fixtures() / "feed.pub"));
  std::string blob = *decode_base64(key_lines[1]);
  // Turns the leading "Ed" into "ED". Minisign uses those letters for prehashed signatures, but a
  // public key must say "Ed" for both forms.
  blob[1] = 'D';
  EXPECT_FALSE(parse_public_key(key_lines[0] + "\n" + b64(blob) + "\n", &error));
  EXPECT_EQ(error, kUnexpectedAlgorithm);
}

TEST(Staging, PutsTheDownloadedFileInPlaceWithItsRecordAndReplacesAnEarlierOne) {
  // mkdtemp writes the generated name over the X's, so this has to be a writable array; afterwards
  // it holds the path that the test uses and removes.
  char pattern[] = "/tmp/vora-staging-test-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  fs::path folder = fs::path(pattern) / "updates";
  fs::create_directories(folder);
  // A verified package as the download leaves it: a private file in the folder.
  auto downloaded = [&](const std::string& version, const std::string& content) {
    // The digest set below is a made-up text, not a hash of the content. Finding it again in the
    // record shows that staging writes down the values the package carries.
    fs::path file = folder / (".download-" + version);
    std::ofstream(file, std::ios::binary) << content;
    VerifiedPackage package;
    package.update = {"1.2.3", version, {}, {}, {}, {"https://feed/p", "sig-" + version}};
    package.file = std::make_shared<PackageFile>(file);
    package.size = content.size();
    package.sha256 = "digest-" + version;
    return package;
  };
  {
    // Both holders, the package and the staged update, end with this block. A PackageFile removes
    // its file when it goes, so staging has to take the file out of its care; the read after the
    // block proves that it did.
    auto first = downloaded("1.3.0", "abc");
    auto staged = stage_update(folder, first);
    ASSERT_TRUE(std::holds_alternative<StagedUpdate>(staged)) << std::get<std::string>(staged);
  }
  EXPECT_EQ(read_text(folder / "vora-1.3.0.update"), "abc")
      << "the staged file went with its holder";
  // The whole object is compared, so a missing, renamed or additional field fails. The size is 3,
  // the length of "abc".
  auto record = nlohmann::json::parse(read_text(folder / "staged.json"));
  EXPECT_EQ(record, (nlohmann::json{{"version", "1.3.0"},
                                    {"file", "vora-1.3.0.update"},
                                    {"size", 3},
                                    {"sha256", "digest-1.3.0"},
                                    {"signature", "sig-1.3.0"}}));
  // create_directories leaves the mode to the process's umask. Staging must end with the folder
  // open to its owner alone, with no rights for group or others.
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);

  // The first update is still staged at this point. Staging the second must remove the earlier
  // package and rewrite the record, so the folder never offers two updates.
  auto second = downloaded("1.4.0-rc.1", "x");
  ASSERT_TRUE(std::holds_alternative<StagedUpdate>(stage_update(folder, second)));
  EXPECT_FALSE(fs::exists(folder / "vora-1.3.0.update"));
  EXPECT_EQ(nlohmann::json::parse(read_text(folder / "staged.json"))["file"],
            "vora-1.4.0-rc.1.update");
  // A download that is never staged takes its file with it.
  { auto dropped = downloaded("1.5.0", "never staged"); }
  // No temporary files are left behind.
  int files = 0;
  // The comma expression uses `entry` once so that the compiler does not warn of an unused
  // variable.
  for (const auto& entry : fs::directory_iterator(folder)) (void)entry, ++files;
  // The two are the staged 1.4.0-rc.1 package and staged.json. The dropped 1.5.0 download or a
  // leftover temporary would make it three.
  EXPECT_EQ(files, 2);
  fs::remove_all(pattern);
}

// A temporary name is the final name with a leading dot and a suffix of six characters after
// another dot. Names that come close, without a suffix or with one of three characters, are not
// the updater's temporaries and must stay.
TEST(Staging, TemporaryFilesOfEarlierDownloadsGoButNotAFileInUseOrTheStagedUpdate) {
  char pattern[] = "/tmp/vora-stale-test-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  fs::path folder = pattern;
  // What a killed download and a killed record write leave, beside the staged update.
  for (const char* name : {".vora-1.4.0.update.a1B2c3", ".vora-1.5.0-rc.1.update.zzzzzz",
                           ".staged.json.Q9w8E7", "vora-1.3.0.update", "staged.json",
                           ".vora-1.4.0.update", "notes.txt", ".vora-1.4.0.update.abc"})
    std::ofstream(folder / name) << "x";
  // A download under way in this process: its file is held by its package.
  VerifiedPackage live;
  live.update = {"1.2.3", "1.6.0", {}, {}, {}, {"https://feed/p", "sig"}};
  // This name has the shape of a leftover, so what keeps it from removal is the PackageFile that
  // holds it. The holder must exist before the removal runs.
  live.file = std::make_shared<PackageFile>(folder / ".vora-1.6.0.update.LIVE01");
  std::ofstream(live.file->path) << "partial";
  EXPECT_EQ(remove_stale_temporaries(folder), 3u);
  // A set, because a directory is listed in no particular order.
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder)) left.insert(entry.path().filename());
  EXPECT_EQ(left, (std::set<std::string>{"vora-1.3.0.update", "staged.json", ".vora-1.4.0.update",
                                         "notes.txt", ".vora-1.4.0.update.abc",
                                         ".vora-1.6.0.update.LIVE01"}));
  fs::remove_all(pattern);
}

TEST(WindowsInstaller, CommandLinesForEveryKindAndMode) {
  // Arguments that are links of the program's own scheme are left out of the installer's command
  // line, compared without regard to case: of these four, --minimized and "two words" remain.
  const std::vector<std::string> program_args = {"--minimized", "vora://auth/callback?token=t",
                                                 "two words", "VORA://x"};
  struct Row {
    InstallerKind kind;
    InstallMode mode;
    std::string program;
    std::string parameters;
  };
  const Row rows[] = {
      {InstallerKind::SetupProgram, InstallMode::Passive, R"(C:\Temp\vora.exe)",
       R"(/P /R /UPDATE /ARGS --minimized "two words")"},
      {InstallerKind::SetupProgram, InstallMode::Quiet, R"(C:\Temp\vora.exe)",
       R"(/S /R /UPDATE /ARGS --minimized "two words")"},
      {InstallerKind::SetupProgram, InstallMode::BasicUi, R"(C:\Temp\vora.exe)",
       R"(/UPDATE /ARGS --minimized "two words")"},
      {InstallerKind::InstallerPackage, InstallMode::Passive, R"(C:\Windows\System32\msiexec.exe)",
       R"(/i "C:\Temp\vora.msi" /passive /promptrestart AUTOLAUNCHAPP=True)"},
      {InstallerKind::InstallerPackage, InstallMode::Quiet, R"(C:\Windows\System32\msiexec.exe)",
       R"(/i "C:\Temp\vora.msi" /quiet /promptrestart AUTOLAUNCHAPP=True)"},
      {InstallerKind::InstallerPackage, InstallMode::BasicUi, R"(C:\Windows\System32\msiexec.exe)",
       R"(/i "C:\Temp\vora.msi" /qb+ /promptrestart AUTOLAUNCHAPP=True)"},
  };
  // A setup program is launched itself and gets the remaining arguments after /ARGS. An installer
  // package is opened by msiexec from the given system folder, takes its own path as a parameter
  // and gets none of the program's arguments.
  for (const auto& row : rows) {
    std::string installer =
        row.kind == InstallerKind::SetupProgram ? R"(C:\Temp\vora.exe)" : R"(C:\Temp\vora.msi)";
    auto built = build_installer_launch(row.kind, row.mode, installer, program_args, {"vora"},
                                        R"(C:\Windows\System32)");
    ASSERT_TRUE(std::holds_alternative<InstallerLaunch>(built));
    EXPECT_EQ(std::get<InstallerLaunch>(built).program, row.program);
    EXPECT_EQ(std::get<InstallerLaunch>(built).parameters, row.parameters);
  }
  // msiexec is never looked up on the search path.
  auto no_folder = build_installer_launch(InstallerKind::InstallerPackage, InstallMode::Passive,
                                          "x.msi", {}, {}, "");
  EXPECT_TRUE(std::holds_alternative<std::string>(no_folder));
}

// Windows hands a program one command line, which the program's runtime splits again. Backslashes
// are special there only in front of a quote: two of them and a quote become four plus an escaped
// quote, and one at the end is doubled so that it does not escape the closing quote. An empty
// argument needs a pair of quotes or it would vanish.
TEST(WindowsInstaller, ArgumentsSurviveTheCommandLineParser) {
  const std::pair<std::string, std::string> rows[] = {
      {"plain", "plain"},
      {"", R"("")"},
      {"two words", R"("two words")"},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(C:\dir with space\)", R"("C:\dir with space\\")"},
      {R"(a\\"b)", R"("a\\\\\"b")"},
      {R"(C:\no\quote)", R"(C:\no\quote)"},
      {"/S\" /D=C:\\evil", R"("/S\" /D=C:\evil")"},
  };
  for (const auto& [arg, quoted] : rows) EXPECT_EQ(quote_windows_argument(arg), quoted) << arg;
  // The kind is told from the leading bytes, since sniff_installer is given no file name. Bytes
  // that match neither kind give no value, so a zip archive is not taken for an installer.
  const std::uint8_t exe[] = {'M', 'Z', 0x90, 0};
  const std::uint8_t msi[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, 0};
  const std::uint8_t zip[] = {'P', 'K', 3, 4};
  EXPECT_EQ(sniff_installer(exe), InstallerKind::SetupProgram);
  EXPECT_EQ(sniff_installer(msi), InstallerKind::InstallerPackage);
  EXPECT_EQ(sniff_installer(zip), std::nullopt);
}

}  // namespace
