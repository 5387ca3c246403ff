/*
 * Runs a blocking HTTPS GET through libcurl and follows redirects itself, with a fresh curl handle
 * for each hop. https_get sets up the request; while it runs, curl passes body bytes to on_write,
 * which chooses by status between the caller's callbacks and the response body. The two share a
 * Transfer record: when on_write refuses data, curl reports just a write error, so https_get reads
 * the record's flags before curl's own code to name the real reason.
 */
#include "host/services/updater/https_fetch.h"

#include <curl/curl.h>

#include <cctype>
#include <memory>

namespace host::updater {

namespace {

// Hops count from 0, so five redirects are followed and a sixth is an error.
constexpr int kMaxRedirects = 5;
constexpr const char* kSystemCaDir = "/etc/ssl/certs";

// libcurl's global setup must come before other use. The static object in https_get runs it once,
// even when several threads make the first call together.
struct CurlGlobal {
  CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

struct Transfer {
  const FetchRequest* request = nullptr;
  CURL* curl = nullptr;
  FetchResponse* response = nullptr;
  bool success_status = false;
  bool started = false;
  bool too_large = false;
  bool stopped = false;
  std::size_t received = 0;
};

// curl reports -1 when the server announced no length; that becomes an empty value here.
std::optional<std::uint64_t> content_length(CURL* curl) {
  curl_off_t length = -1;
  if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
      length >= 0)
    return static_cast<std::uint64_t>(length);
  return std::nullopt;
}

// Reached from on_write and again from https_get after a success; `started` keeps on_start to one
// call per transfer.
void start_body(Transfer& t) {
  if (t.started) return;
  t.started = true;
  if (t.request->on_start) t.request->on_start(content_length(t.curl));
}

// Returning n tells curl to go on; returning 0 for a non-empty piece makes it abort the transfer.
std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::size_t n = size * count;
  if (!t.started) {
    long status = 0;
    curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
    t.success_status = status >= 200 && status <= 299;
    if (t.success_status) {
      // An announced length over the cap is refused before on_start or on_chunk hears of the body.
      if (auto length = content_length(t.curl); length && *length > t.request->max_body) {
        t.too_large = true;
        return 0;
      }
      start_body(t);
    } else {
      t.started = true;  // an error body is read (capped) but never reported as progress
    }
  }
  // Counts the bytes that really arrive, for when no length was announced. With a cap of 100 and
  // 90 received, a piece of 10 passes and one of 11 is refused.
  if (t.received + n > t.request->max_body) {
    t.too_large = true;
    return 0;
  }
  t.received += n;
  if (t.success_status && t.request->on_chunk) {
    // With on_chunk set, a successful body goes only there and response.body stays empty.
    if (!t.request->on_chunk({reinterpret_cast<const std::uint8_t*>(data), n})) {
      t.stopped = true;
      return 0;
    }
  } else {
    t.response->body.append(data, n);
  }
  return n;
}

}  // namespace

bool is_https(std::string_view url) {
  constexpr std::string_view scheme = "https://";
  if (url.size() < scheme.size()) return false;
  for (std::size_t i = 0; i < scheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
  return true;
}

// Compares with curl's own message texts, so https_get must hand those on unchanged for this to
// work.
bool is_unreachable(std::string_view reason) {
  for (CURLcode code : {CURLE_COULDNT_RESOLVE_HOST, CURLE_COULDNT_RESOLVE_PROXY,
                        CURLE_COULDNT_CONNECT, CURLE_OPERATION_TIMEDOUT})
    if (reason == curl_easy_strerror(code)) return true;
  return false;
}

std::variant<FetchResponse, std::string> https_get(const FetchRequest& request) {
  static CurlGlobal global;
  std::string url = request.url;
  // One deadline covers all hops: of 30 s, a first hop that took 12 s leaves 18 s for the rest.
  auto deadline = std::chrono::steady_clock::now() + request.total_timeout;
  for (int hop = 0;; ++hop) {
    if (!is_https(url)) return "the address " + url + " does not use `https`";
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Must be caught here, because curl takes a timeout of 0 to mean no limit.
    if (left.count() <= 0) return std::string(curl_easy_strerror(CURLE_OPERATION_TIMEDOUT));

    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return std::string("could not start an HTTPS request");
    CURL* c = curl.get();
    FetchResponse response;
    Transfer t{&request, c, &response};

    curl_slist* list = nullptr;
    list = curl_slist_append(list, ("Accept: " + request.accept).c_str());
    for (const auto& [name, value] : request.headers)
      list = curl_slist_append(list, (name + ": " + value).c_str());
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(list, curl_slist_free_all);

    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    // curl must not follow redirects itself; the loop checks each new address and counts the hops.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_USERAGENT, request.user_agent.c_str());
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (request.extra_ca_file) {
      // The added CA file plus the system's hashed certificate folder.
      curl_easy_setopt(c, CURLOPT_CAINFO, request.extra_ca_file->c_str());
      // Setting CAINFO replaces curl's default bundle, so the system's certificates have to be
      // named as well.
      curl_easy_setopt(c, CURLOPT_CAPATH, kSystemCaDir);
    }
    if (request.proxy) curl_easy_setopt(c, CURLOPT_PROXY, request.proxy->c_str());
    // Keeps curl from using signals for timeouts, which do not suit a program with several
    // threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(request.connect_timeout.count()));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stall_timeout.count()));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_write);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);

    CURLcode rc = curl_easy_perform(c);
    if (t.too_large)
      return "the response is larger than " + std::to_string(request.max_body) + " bytes";
    if (t.stopped) return std::string("the transfer was stopped");
    if (rc != CURLE_OK) return std::string(curl_easy_strerror(rc));
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);

    if (response.status >= 300 && response.status <= 399) {
      // curl gives the target as an absolute address, even for a relative Location. The text
      // belongs to the handle, so it is copied into `url` before `continue` frees it. A 3xx answer
      // without a target is returned as it is.
      char* location = nullptr;
      curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location);
      if (location) {
        if (hop >= kMaxRedirects) return std::string("too many redirects");
        url = location;
        if (!is_https(url))
          return "the server redirected to " + url + ", which does not use `https`";
        continue;
      }
    }
    if (response.status >= 200 && response.status <= 299) {
      t.success_status = true;
      start_body(t);  // an empty body still starts (and finishes) the transfer
    }
    return response;
  }
}

}  // namespace host::updater
