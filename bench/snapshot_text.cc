// The snapshot's JSON text written straight into a string: the same text as SnapshotJSON().dump()
// (compact, keys in order, UTF-8 kept, control characters escaped as the JSON library does,
// one U+FFFD per invalid byte), without a JSON value of thousands of nodes in between.
#include "snapshot_text.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "base/text.h"

namespace vantrel::monitor {
namespace {

class JsonText {
 public:
  explicit JsonText(std::string& out) : out_(out) {}

  void Raw(std::string_view text) { out_.append(text); }
  void Int(std::int64_t value) { out_.append(std::to_string(value)); }
  void Bool(bool value) { out_.append(value ? "true" : "false"); }

  // A JSON string: the text made valid UTF-8 and escaped. Runs of bytes that stay as they are
  // are copied whole.
  void String(std::string_view text) {
    out_.push_back('"');
    std::size_t run = 0;  // start of the bytes not yet copied
    std::size_t i = 0;
    while (i < text.size()) {
      const auto byte = static_cast<unsigned char>(text[i]);
      if (byte >= 0x20 && byte < 0x80 && byte != '"' && byte != '\\') {
        ++i;
        continue;
      }
      if (byte >= 0x80) {
        const DecodedRune rune = DecodeRune(text.substr(i));
        if (rune.size > 1) {
          i += rune.size;
          continue;
        }
      }
      out_.append(text.substr(run, i - run));
      Escape(byte);
      run = ++i;
    }
    out_.append(text.substr(run));
    out_.push_back('"');
  }

  // A point in time as Time::RFC3339 writes it, without going through printf.
  void Time(const vantrel::Time& t) {
    const vantrel::Time::Civil c = t.ToCivil();
    if (c.year < 0 || c.year > 9999) {  // rare enough to take the general path
      String(t.RFC3339());
      return;
    }
    char buf[48];
    char* p = buf;
    *p++ = '"';
    p = Digits(p, static_cast<int>(c.year), 4);
    *p++ = '-';
    p = Digits(p, c.month, 2);
    *p++ = '-';
    p = Digits(p, c.day, 2);
    *p++ = 'T';
    p = Digits(p, c.hour, 2);
    *p++ = ':';
    p = Digits(p, c.minute, 2);
    *p++ = ':';
    p = Digits(p, c.second, 2);
    if (int nanos = t.Nanos(); nanos != 0) {
      int width = 9;
      while (nanos % 10 == 0) {
        nanos /= 10;
        --width;
      }
      *p++ = '.';
      p = Digits(p, nanos, width);
    }
    const int offset = t.OffsetSeconds();
    if (offset == 0) {
      *p++ = 'Z';
    } else {
      const int abs_offset = offset < 0 ? -offset : offset;
      *p++ = offset < 0 ? '-' : '+';
      p = Digits(p, abs_offset / 3600, 2);
      *p++ = ':';
      p = Digits(p, abs_offset / 60 % 60, 2);
    }
    *p++ = '"';
    out_.append(buf, p);
  }

  // "key": (with a comma before every key but the first of an object).
  void Key(std::string_view key, bool first = false) {
    if (!first) out_.push_back(',');
    out_.push_back('"');
    out_.append(key);
    out_.append("\":");
  }

 private:
  // A non-negative value in at least `width` decimal digits, zero-padded, as "%0*d" writes it.
  static char* Digits(char* p, int value, int width) {
    int digits = 1;
    for (int rest = value / 10; rest > 0; rest /= 10) ++digits;
    if (digits > width) width = digits;
    for (int i = width - 1; i >= 0; --i) {
      p[i] = static_cast<char>('0' + value % 10);
      value /= 10;
    }
    return p + width;
  }

  // One byte that cannot stay as it is: a quote, a backslash, a control character or a byte
  // that is not part of valid UTF-8.
  void Escape(unsigned char byte) {
    static constexpr char kHex[] = "0123456789abcdef";
    switch (byte) {
      case '"':
        out_.append("\\\"");
        return;
      case '\\':
        out_.append("\\\\");
        return;
      case '\b':
        out_.append("\\b");
        return;
      case '\f':
        out_.append("\\f");
        return;
      case '\n':
        out_.append("\\n");
        return;
      case '\r':
        out_.append("\\r");
        return;
      case '\t':
        out_.append("\\t");
        return;
      default:
        break;
    }
    if (byte >= 0x80) {
      out_.append("\xEF\xBF\xBD");  // U+FFFD
      return;
    }
    const char code[] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 15]};
    out_.append(code, sizeof code);
  }

  std::string& out_;
};

void WriteBuild(JsonText& j, const config::BuildInfo& build) {
  j.Raw("{");
  j.Key("id", true);
  j.Int(build.id);
  j.Key("buildNumber");
  j.Int(build.build_number);
  j.Key("status");
  j.String(build.status);
  j.Key("startedAt");
  j.Time(build.started_at);
  j.Key("finishedAt");
  j.Time(build.finished_at);
  j.Key("durationSec");
  j.Int(build.duration_sec);
  j.Key("commitMessage");
  j.String(build.commit_message);
  j.Key("commitSha");
  j.String(build.commit_sha);
  j.Key("branch");
  j.String(build.branch);
  j.Key("trigger");
  j.String(build.trigger);
  j.Key("prIid");
  j.Int(build.pr_iid);
  j.Key("prTitle");
  j.String(build.pr_title);
  j.Key("failedStage");
  j.String(build.failed_stage);
  j.Key("failedJob");
  j.String(build.failed_job);
  j.Raw("}");
}

void WriteItem(JsonText& j, const Item& item) {
  j.Raw("{");
  j.Key("key", true);
  j.String(item.key);
  j.Key("owner");
  j.String(item.owner);
  j.Key("repo");
  j.String(item.repo);
  j.Key("fileName");
  j.String(item.file_name);
  j.Key("ref");
  j.String(item.ref);
  j.Key("state");
  j.String(item.state);
  if (!item.err.empty()) {
    j.Key("err");
    j.String(item.err);
  }
  if (item.last_build != nullptr) {
    j.Key("lastBuild");
    WriteBuild(j, *item.last_build);
  }
  if (!item.stages_summary.empty()) {
    j.Key("stagesSummary");
    j.String(item.stages_summary);
  }
  if (item.refreshing) {
    j.Key("refreshing");
    j.Bool(true);
  }
  j.Raw("}");
}

}  // namespace

std::string SnapshotJSONText(const Snapshot& snapshot) {
  std::string out;
  // About 550 bytes per item with a build.
  out.reserve(256 + snapshot.items.size() * 600);
  JsonText j(out);
  j.Raw("{");
  j.Key("account", true);
  j.String(snapshot.account);
  j.Key("tokenSet");
  j.Bool(snapshot.token_set);
  j.Key("items");
  j.Raw("[");
  for (std::size_t i = 0; i < snapshot.items.size(); ++i) {
    if (i > 0) j.Raw(",");
    WriteItem(j, snapshot.items[i]);
  }
  j.Raw("]");
  if (!snapshot.repo_errors.empty()) {
    j.Key("repoErrors");
    j.Raw("[");
    for (std::size_t i = 0; i < snapshot.repo_errors.size(); ++i) {
      const RepoError& row = snapshot.repo_errors[i];
      if (i > 0) j.Raw(",");
      j.Raw("{");
      j.Key("owner", true);
      j.String(row.owner);
      j.Key("repo");
      j.String(row.repo);
      j.Key("err");
      j.String(row.err);
      j.Raw("}");
    }
    j.Raw("]");
  }
  j.Key("iconState");
  j.String(snapshot.icon_state);
  j.Key("tooltip");
  j.String(snapshot.tooltip);
  j.Key("lastRefreshAt");
  j.Time(snapshot.last_refresh_at);
  j.Key("nextRefreshAt");
  j.Time(snapshot.next_refresh_at);
  if (!snapshot.last_error.empty()) {
    j.Key("lastError");
    j.String(snapshot.last_error);
  }
  j.Key("refreshing");
  j.Bool(snapshot.refreshing);
  j.Key("seq");
  j.Int(snapshot.seq);
  j.Raw("}");
  return out;
}

}  // namespace vantrel::monitor
