/*
 * Turns the config, matched-repos, credentials and tray-state records into YAML text and reads
 * them back. Encoders build a YamlValue tree and leave out many empty or zero fields, while
 * decoders lay the keys they find over the values already in the record. A decode runs Decode,
 * DecodeFrom, a root reader, then ReadMap and ReadList, which share one Cursor and must each
 * consume exactly the node they were given. The Cursor's flags decide the ending: a syntax error
 * discards the staged record, an alias starts a second pass over a node tree, and a wrong type
 * keeps the fields read before it.
 */
#include "config/yaml_codec.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <vector>

#include "base/parse_int.h"
#include "base/text.h"
#include "base/timepoint.h"
#include "config/yaml_parse.h"
#include "config/yaml_writer.h"

namespace vantrel::config {
namespace {

// ---- Writing ----

void AddText(YamlValue& map, const char* key, const std::string& value, bool omit_empty) {
  // With omit_empty false the key is written even for an empty value, so fields that identify an
  // entry, such as owner and repo, are present in the output.
  if (omit_empty && value.empty()) return;
  map.Add(key, YamlValue::Text(value));
}

// A zero time is left out rather than written as a date, and ReadTime is then not called for that
// key, so the field keeps its starting value. Other times are written in the local zone as a raw
// scalar.
void AddTime(YamlValue& map, const char* key, const Time& value) {
  if (value.IsZero()) return;
  map.Add(key, YamlValue::Raw(value.Local().RFC3339()));
}

// An empty ref is omitted, and ReadRepo then leaves the field of its fresh Repo untouched.
YamlValue RepoValue(const Repo& repo) {
  YamlValue map = YamlValue::Map();
  AddText(map, "owner", repo.owner, false);
  AddText(map, "repo", repo.repo, false);
  AddText(map, "ref", repo.ref, true);
  return map;
}

// An empty list writes no key at all. A decode into a record that already holds repos therefore
// keeps them, because only a key that is present, even with null, replaces a list.
void AddRepos(YamlValue& map, const char* key, const std::vector<Repo>& repos) {
  if (repos.empty()) return;
  YamlValue list = YamlValue::List();
  for (const Repo& repo : repos) list.Append(RepoValue(repo));
  map.Add(key, std::move(list));
}

// The keys must match those in ReadBuild: a name changed on one side only would be skipped there
// as unknown. The id, build number and status are written whatever they hold; the other fields are
// dropped when zero or empty.
YamlValue BuildValue(const BuildInfo& build) {
  YamlValue map = YamlValue::Map();
  map.Add("id", YamlValue::Int(build.id));
  map.Add("build_number", YamlValue::Int(build.build_number));
  AddText(map, "status", build.status, false);
  AddTime(map, "started_at", build.started_at);
  AddTime(map, "finished_at", build.finished_at);
  if (build.duration_sec != 0) map.Add("duration_sec", YamlValue::Int(build.duration_sec));
  AddText(map, "commit_message", build.commit_message, true);
  AddText(map, "commit_sha", build.commit_sha, true);
  AddText(map, "branch", build.branch, true);
  AddText(map, "trigger", build.trigger, true);
  if (build.pr_iid != 0) map.Add("pr_iid", YamlValue::Int(build.pr_iid));
  AddText(map, "pr_title", build.pr_title, true);
  AddText(map, "failed_stage", build.failed_stage, true);
  AddText(map, "failed_job", build.failed_job, true);
  return map;
}

// ---- Reading ----
//
// The readers decode straight from the parser's events, field by field, so that reading a file
// builds nothing but its record. A document with aliases is read again from its node tree, which
// follows them.

using EventKind = YamlEvent::Kind;

// The events of one document for the readers. It remembers whether a failure came from the
// document itself (syntax, nesting) or an alias was met, as opposed to a value of the wrong type.
class Cursor {
 public:
  // Keeps only the pointer, so the source must outlive the cursor.
  explicit Cursor(YamlEventSource* source) : source_(source) {}

  // The next event; its text is valid until the next call.
  Err Next(YamlEvent* event) {
    // The flag is what lets DecodeFrom tell a broken document from a value of the wrong type,
    // since both reach it as a plain Err.
    if (Err e = source_->Next(event)) {
      document_failed_ = true;
      return e;
    }
    // Returning an error makes the readers unwind just as they do for a failure; DecodeFrom then
    // looks at alias() and drops the error.
    if (event->kind == EventKind::kAlias) {
      alias_ = true;
      return Error("yaml: alias");  // never shown: the document is then read as a tree
    }
    return std::nullopt;
  }

  // Consumes the rest of the node whose first event is first.
  Err Skip(const YamlEvent& first) {
    // A scalar or null is complete in its one event, so reading further here would swallow the
    // next key or entry.
    if (first.kind != EventKind::kMapStart && first.kind != EventKind::kSeqStart) {
      return std::nullopt;
    }
    YamlEvent event;
    // The variable open counts containers not yet closed, starting with first itself. For {a: [1]}
    // it goes from 1 to 2 at the inner list, back to 1 at the list's end and to 0 at the map's
    // end, which stops the loop.
    for (std::size_t open = 1; open > 0;) {
      if (Err e = Next(&event)) return e;
      if (event.kind == EventKind::kMapStart || event.kind == EventKind::kSeqStart) ++open;
      if (event.kind == EventKind::kMapEnd || event.kind == EventKind::kSeqEnd) --open;
    }
    return std::nullopt;
  }

  // Reads on to the end of the document, which must parse whatever was read from it.
  Err Drain() {
    // The document end must not have been consumed yet, as that event is the only successful way
    // out. Nesting does not matter, so this works from the middle of a value where a reader gave
    // up. Going through Next keeps both flags up to date for the part that is drained.
    YamlEvent event;
    do {
      if (Err e = Next(&event)) return e;
    } while (event.kind != EventKind::kDocumentEnd);
    return std::nullopt;
  }

  bool document_failed() const { return document_failed_; }
  bool alias() const { return alias_; }

 private:
  YamlEventSource* source_;
  // Both flags start false and are never reset, so a cursor serves a single pass over one
  // document.
  bool document_failed_ = false;
  bool alias_ = false;
};

// An integer as YAML writes it: decimal, or hexadecimal after "0x", octal after "0o".
std::optional<std::int64_t> ParseInt(std::string_view text) {
  // Whatever the reason ParseInt64 fails, the result is nullopt; the callers need only know that
  // the text is not a usable integer.
  const Result<std::int64_t> n = ParseInt64(text, IntSyntax::kSignedWithBasePrefix);
  if (!n.ok()) return std::nullopt;
  return *n;
}

// Only these exact spellings count: "Yes" is true, but "yEs" gives nullopt. The check matters only
// for bool fields and error messages, since ReadText takes a plain y or no as text.
std::optional<bool> ParseBool(std::string_view s) {
  for (const char* word :
       {"true", "True", "TRUE", "y", "Y", "yes", "Yes", "YES", "on", "On", "ON"}) {
    if (s == word) return true;
  }
  for (const char* word :
       {"false", "False", "FALSE", "n", "N", "no", "No", "NO", "off", "Off", "OFF"}) {
    if (s == word) return false;
  }
  return std::nullopt;
}

// std::from_chars does not accept a leading plus, so it is stepped over first. The whole text must
// be used up, which rejects "1.5x", and a value outside double's range, such as 1e999, also counts
// as not a float.
bool IsFloat(std::string_view s) {
  double ignored = 0;
  const char* begin = s.data() + (!s.empty() && s[0] == '+' ? 1 : 0);
  const auto [end, ec] = std::from_chars(begin, s.data() + s.size(), ignored);
  return !s.empty() && ec == std::errc() && end == s.data() + s.size();
}

// How a node reads in YAML's own terms, for error messages: "!!map", "!!str `abc`", ….
std::string Describe(const YamlEvent& node) {
  // Null does not need a case here because the readers return on null before they build a type
  // error.
  if (node.kind == EventKind::kMapStart) return "!!map";
  if (node.kind == EventKind::kSeqStart) return "!!seq";
  const std::string_view value = node.value;
  std::string tag = "!!str";
  // Quotes make a scalar a string whatever it looks like, so a quoted 5 is shown as !!str. Among
  // plain scalars the integer test has to come before the float test, because 12 passes both.
  if (!node.quoted) {
    if (ParseInt(value)) {
      tag = "!!int";
    } else if (ParseBool(value)) {
      tag = "!!bool";
    } else if (IsFloat(value)) {
      tag = "!!float";
    }
  }
  // Long values are cut to at most 40 bytes to keep the message short; the dots appear only when
  // something was really cut off.
  std::string shown(CutBytes(value, 40));
  if (shown.size() < value.size()) shown += "...";
  return tag + " `" + shown + "`";
}

Error TypeError(const YamlEvent& node, std::string_view key, std::string_view type) {
  return Error("yaml: line " + std::to_string(node.line) + ": cannot unmarshal " + Describe(node) +
               " into " + std::string(type) + " (" + std::string(key) + ")");
}

// Reads a mapping whose first event is start: each pair goes to on_field(key, value), which
// reads the value (c.Skip for a key it does not know); pairs with a key that is not a scalar are
// skipped. Null leaves every field as it is.
template <class OnField>
Err ReadMap(Cursor& c, const YamlEvent& start, std::string_view what, std::string_view type,
            OnField on_field) {
  if (start.kind == EventKind::kNull) return std::nullopt;
  if (start.kind != EventKind::kMapStart) return TypeError(start, what, type);
  std::string key;
  YamlEvent event;
  for (;;) {
    if (Err e = c.Next(&event)) return e;
    if (event.kind == EventKind::kMapEnd) return std::nullopt;
    // A null, list or map used as a key has no name to look up. The whole key node is skipped, and
    // its value is skipped below as well, so that the loop stays aligned on pairs.
    const bool named = event.kind == EventKind::kScalar;
    if (named) {
      key.assign(event.value);  // the event's text ends with the next event
    } else if (Err e = c.Skip(event)) {
      return e;
    }
    if (Err e = c.Next(&event)) return e;
    // on_field must consume the value to its last event; anything left over would be taken for the
    // next key. Duplicate keys are not rejected: each goes to on_field in turn, so for a text or
    // number the last non-null one wins.
    if (Err e = named ? on_field(std::string_view(key), event) : c.Skip(event)) return e;
  }
}

// Any scalar is accepted, quoted or plain, and its characters are kept as written: a plain 0123 or
// true is stored as that text. Null leaves *out alone.
Err ReadText(const YamlEvent& node, std::string_view key, std::string* out) {
  if (node.kind == EventKind::kNull) return std::nullopt;
  if (node.kind != EventKind::kScalar) return TypeError(node, key, "string");
  out->assign(node.value);
  return std::nullopt;
}

// Only a plain scalar counts as a number, so a quoted "30" is a type error. On null or on an error
// *out keeps its value.
Err ReadInt(const YamlEvent& node, std::string_view key, std::int64_t* out) {
  if (node.kind == EventKind::kNull) return std::nullopt;
  const auto value =
      node.kind == EventKind::kScalar && !node.quoted ? ParseInt(node.value) : std::nullopt;
  if (!value) return TypeError(node, key, "int64");
  *out = *value;
  return std::nullopt;
}

// As with ReadInt, a quoted "true" is text and is refused, and *out is written only after a
// successful parse.
Err ReadBool(const YamlEvent& node, std::string_view key, bool* out) {
  if (node.kind == EventKind::kNull) return std::nullopt;
  const auto value =
      node.kind == EventKind::kScalar && !node.quoted ? ParseBool(node.value) : std::nullopt;
  if (!value) return TypeError(node, key, "bool");
  *out = *value;
  return std::nullopt;
}

// Unlike numbers and bools, a time may be quoted, because only the node's kind is checked. A
// scalar that is not a valid RFC 3339 time gives an error naming the line and key, with the
// parser's reason attached.
Err ReadTime(const YamlEvent& node, std::string_view key, Time* out) {
  if (node.kind == EventKind::kNull) return std::nullopt;
  if (node.kind != EventKind::kScalar) return TypeError(node, key, "time");
  auto parsed = Time::ParseRFC3339(node.value);
  if (!parsed.ok()) {
    return Error::Wrap("yaml: line " + std::to_string(node.line) + ": " + std::string(key) + ": ",
                       parsed.error());
  }
  *out = *parsed;
  return std::nullopt;
}

// Reads a list; each entry starts from T's defaults and is read by
// read_entry(c, first event, &entry). Null empties the list; the list changes only when every
// entry was read.
template <class T, class ReadEntry>
Err ReadList(Cursor& c, const YamlEvent& node, std::string_view key, std::string_view type,
             std::vector<T>* out, ReadEntry read_entry) {
  // This differs from the scalar readers, where null keeps the old value: a key with null here
  // drops the entries the record held.
  if (node.kind == EventKind::kNull) {
    out->clear();
    return std::nullopt;
  }
  if (node.kind != EventKind::kSeqStart) return TypeError(node, key, type);
  // A long list (thousands of cached items) is read in pieces of about 16 KB and moved into a list
  // sized once: grown by doubling, it would pass through ever larger blocks of fresh memory, each
  // touched page by page and given back, while the small pieces' memory serves the next
  // allocations. A short list stays in its first piece.
  constexpr std::size_t kPiece = std::max<std::size_t>(1, (16 * 1024) / sizeof(T));
  // The first piece grows on demand, while later ones are reserved in full. With a T of 32 bytes
  // kPiece is 16384 / 32 = 512, so 1200 entries end up in pieces of 512, 512 and 176.
  std::vector<std::vector<T>> pieces(1);
  std::size_t count = 0;
  YamlEvent event;
  for (;;) {
    if (Err e = c.Next(&event)) return e;
    if (event.kind == EventKind::kSeqEnd) break;
    // Testing before the append means a new piece is opened only when an entry is there to go into
    // it. A piece never holds more than kPiece entries, so the reserved ones are not reallocated.
    if (pieces.back().size() == kPiece) pieces.emplace_back().reserve(kPiece);
    // The reference stays valid during read_entry because nothing is added to this piece until the
    // next round; nested lists use pieces of their own. A null entry still counts: it leaves the T
    // as constructed.
    T& entry = pieces.back().emplace_back();
    ++count;
    if (Err e = read_entry(c, event, &entry)) return e;
  }
  // An empty list also ends here: its single empty piece replaces the old contents of *out.
  if (pieces.size() == 1) {
    *out = std::move(pieces.front());
    return std::nullopt;
  }
  std::vector<T> entries;
  // The exact count is known by now, so the moves below fill one allocation without growing it.
  entries.reserve(count);
  for (std::vector<T>& piece : pieces) {
    std::move(piece.begin(), piece.end(), std::back_inserter(entries));
    std::vector<T>().swap(piece);  // the piece's memory serves the next allocations at once
  }
  *out = std::move(entries);
  return std::nullopt;
}

// Unknown keys are consumed and forgotten here and in the other record readers. They cause no
// error, but they are also lost when the record is encoded again.
Err ReadRepo(Cursor& c, const YamlEvent& node, Repo* repo) {
  return ReadMap(c, node, "repo entry", "config.Repo",
                 [&](std::string_view key, const YamlEvent& value) -> Err {
                   if (key == "owner") return ReadText(value, key, &repo->owner);
                   if (key == "repo") return ReadText(value, key, &repo->repo);
                   if (key == "ref") return ReadText(value, key, &repo->ref);
                   return c.Skip(value);
                 });
}

// An entry without until keeps the time a new Mute starts with, which matches AddTime leaving out
// a zero time.
Err ReadMute(Cursor& c, const YamlEvent& node, Mute* entry) {
  return ReadMap(c, node, "muted entry", "config.Mute",
                 [&](std::string_view key, const YamlEvent& value) -> Err {
                   if (key == "key") return ReadText(value, key, &entry->key);
                   if (key == "until") return ReadTime(value, key, &entry->until);
                   return c.Skip(value);
                 });
}

// Keys may come in any order and any of them may be missing; a missing one leaves the field as the
// caller passed it in. A new field needs a line here and one in BuildValue.
Err ReadBuild(Cursor& c, const YamlEvent& node, BuildInfo* build) {
  return ReadMap(c, node, "build", "config.BuildInfo",
                 [&](std::string_view key, const YamlEvent& value) -> Err {
                   if (key == "id") return ReadInt(value, key, &build->id);
                   if (key == "build_number") return ReadInt(value, key, &build->build_number);
                   if (key == "status") return ReadText(value, key, &build->status);
                   if (key == "started_at") return ReadTime(value, key, &build->started_at);
                   if (key == "finished_at") return ReadTime(value, key, &build->finished_at);
                   if (key == "duration_sec") return ReadInt(value, key, &build->duration_sec);
                   if (key == "commit_message") {
                     return ReadText(value, key, &build->commit_message);
                   }
                   if (key == "commit_sha") return ReadText(value, key, &build->commit_sha);
                   if (key == "branch") return ReadText(value, key, &build->branch);
                   if (key == "trigger") return ReadText(value, key, &build->trigger);
                   if (key == "pr_iid") return ReadInt(value, key, &build->pr_iid);
                   if (key == "pr_title") return ReadText(value, key, &build->pr_title);
                   if (key == "failed_stage") return ReadText(value, key, &build->failed_stage);
                   if (key == "failed_job") return ReadText(value, key, &build->failed_job);
                   return c.Skip(value);
                 });
}

// An absent build stays absent on null; a mapping is read over the build read so far.
Err ReadOptionalBuild(Cursor& c, const YamlEvent& node, std::optional<BuildInfo>* out) {
  // Null also removes a build that an earlier build key of the same item had set.
  if (node.kind == EventKind::kNull) {
    out->reset();
    return std::nullopt;
  }
  // The fields are read into a copy, so an error halfway through leaves *out unchanged.
  BuildInfo build = out->value_or(BuildInfo{});
  if (Err e = ReadBuild(c, node, &build)) return e;
  *out = std::move(build);
  return std::nullopt;
}

// Gives ReadText the signature ReadList expects. The cursor is not needed because a text is a
// single event, and a null entry becomes an empty string in the list.
Err ReadTextEntry(Cursor&, const YamlEvent& node, std::string* out) {
  return ReadText(node, "list entry", out);
}

// The nested ReadList reads from the same cursor and stops just after the end of the branches
// list, which is where this mapping's next key begins.
Err ReadPipelineFile(Cursor& c, const YamlEvent& node, PipelineFile* file) {
  return ReadMap(c, node, "file entry", "config.PipelineFile",
                 [&](std::string_view key, const YamlEvent& value) -> Err {
                   if (key == "file") return ReadText(value, key, &file->file_name);
                   if (key == "branches") {
                     return ReadList(c, value, key, "[]string", &file->branches, ReadTextEntry);
                   }
                   return c.Skip(value);
                 });
}

// Lists nest two deep here, files and then their branches. An error in a branch passes up through
// both, so neither list is stored.
Err ReadDiscovery(Cursor& c, const YamlEvent& node, RepoDiscovery* discovery) {
  return ReadMap(c, node, "discovery entry", "config.RepoDiscovery",
                 [&](std::string_view key, const YamlEvent& value) -> Err {
                   if (key == "owner") return ReadText(value, key, &discovery->owner);
                   if (key == "repo") return ReadText(value, key, &discovery->repo);
                   if (key == "files") {
                     return ReadList(c, value, key, "[]config.PipelineFile", &discovery->files,
                                     ReadPipelineFile);
                   }
                   return c.Skip(value);
                 });
}

Err ReadMatchedError(Cursor& c, const YamlEvent& node, MatchedError* error) {
  return ReadMap(c, node, "error entry", "config.MatchedError",
                 [&](std::string_view key, const YamlEvent& value) -> Err {
                   if (key == "owner") return ReadText(value, key, &error->owner);
                   if (key == "repo") return ReadText(value, key, &error->repo);
                   if (key == "err") return ReadText(value, key, &error->err);
                   return c.Skip(value);
                 });
}

// The item's build stays without a value unless a build key with a mapping is read, so "no build"
// survives a round trip through EncodeMatched.
Err ReadCachedItem(Cursor& c, const YamlEvent& node, CachedItem* item) {
  return ReadMap(c, node, "item entry", "config.CachedItem",
                 [&](std::string_view key, const YamlEvent& value) -> Err {
                   if (key == "owner") return ReadText(value, key, &item->owner);
                   if (key == "repo") return ReadText(value, key, &item->repo);
                   if (key == "file") return ReadText(value, key, &item->file_name);
                   if (key == "ref") return ReadText(value, key, &item->ref);
                   if (key == "state") return ReadText(value, key, &item->state);
                   if (key == "build") return ReadOptionalBuild(c, value, &item->build);
                   return c.Skip(value);
                 });
}

// Reads the document of source into *out with read_root(c, root event, record). The record
// changes only when the document itself parses: on a syntax error it stays as it was, while a
// value of the wrong type leaves what was read before it. Empty when an alias was met.
template <class T, class ReadRoot>
std::optional<Err> DecodeFrom(YamlEventSource* source, T* out, const ReadRoot& read_root) {
  // The staged copy starts from the caller's values, which is how keys missing from the document
  // keep their defaults.
  Cursor c(source);
  T staged = *out;
  YamlEvent root;
  Err err = c.Next(&root);
  if (!err) err = read_root(c, root, &staged);
  // A syntax error anywhere in the document is reported before a value of the wrong type.
  if (!c.document_failed() && !c.alias()) {
    // This runs after success as well as after a type error, since the rest of the document may
    // still be broken or contain an alias. A failure found here replaces the type error. After a
    // syntax error or an alias there is nothing useful left to read from this source.
    if (Err e = c.Drain()) err = std::move(e);
  }
  // *out has not been touched at this point, so the second pass starts from the same values as the
  // first.
  if (c.alias()) return std::nullopt;
  // A type error still stores what came before it. With running_seconds: 30 followed by
  // idle_minutes: abc, the caller gets the error and a record holding 30, while fields after the
  // bad value keep their old contents.
  if (!c.document_failed()) *out = std::move(staged);
  return err;
}

// Reads text into *out: straight from the parser's events, or, for a document with aliases,
// from its node tree.
template <class T, class ReadRoot>
Err DecodeTree(const Result<YamlDocument>& doc, T* out, const ReadRoot& read_root) {
  // The events walk the nodes of doc, so doc must live until DecodeFrom returns; the callers'
  // temporary does, as it lasts to the end of the full call expression. If parsing failed, *out is
  // left alone.
  if (!doc.ok()) return doc.error();
  YamlTreeEvents events(doc->root());
  std::optional<Err> result = DecodeFrom(&events, out, read_root);
  return result ? *result : Error("yaml: alias");  // a tree hands out no alias
}

template <class T, class ReadRoot>
Err Decode(std::string_view text, T* out, const ReadRoot& read_root) {
  {
    // Only an alias leads past this block; success, syntax errors and type errors are all final
    // after the first pass. The block also ends the reader's life before the tree is built.
    YamlEventReader events(text);
    if (std::optional<Err> result = DecodeFrom(&events, out, read_root)) return *result;
  }
  return DecodeTree(ParseYaml(text), out, read_root);
}

// The same from an input read a piece at a time; a document with aliases is read again from the
// input's beginning.
template <class T, class ReadRoot>
Err Decode(YamlInput* input, T* out, const ReadRoot& read_root) {
  {
    // The reader has to be gone before the input is rewound and handed to ParseYaml, hence the
    // inner block.
    YamlEventReader events(input);
    if (std::optional<Err> result = DecodeFrom(&events, out, read_root)) return *result;
  }
  // The first pass may have consumed any amount of the input, so parsing from the current position
  // would see only its tail. If rewinding fails, the record is unchanged.
  if (!input->Rewind()) return Error("yaml: input error");
  return DecodeTree(ParseYaml(input), out, read_root);
}

// Serves both DecodeMatched overloads, so text and piecewise input accept the same keys. Each list
// is stored in the staged record only once it was read whole; a type error in items keeps the
// repos read before it.
Err ReadMatchedRoot(Cursor& c, const YamlEvent& root, MatchedRepos* out) {
  return ReadMap(
      c, root, "document", "config.MatchedRepos",
      [&](std::string_view key, const YamlEvent& value) {
        if (key == "updated_at") return ReadTime(value, key, &out->updated_at);
        if (key == "repos") return ReadList(c, value, key, "[]config.Repo", &out->repos, ReadRepo);
        if (key == "errors") {
          return ReadList(c, value, key, "[]config.MatchedError", &out->errors, ReadMatchedError);
        }
        if (key == "discoveries") {
          return ReadList(c, value, key, "[]config.RepoDiscovery", &out->discoveries,
                          ReadDiscovery);
        }
        if (key == "items") {
          return ReadList(c, value, key, "[]config.CachedItem", &out->items, ReadCachedItem);
        }
        return c.Skip(value);
      });
}

}  // namespace

// The two address fields and the lists are omitted when empty, whereas intervals, notifications,
// pin_failed_days and autostart are written even when zero or false, so the file states them
// outright.
std::string EncodeConfig(const Config& config) {
  YamlValue doc = YamlValue::Map();
  AddText(doc, "go_api_host", config.go_api_host, true);
  AddText(doc, "v5_base", config.v5_base, true);
  YamlValue intervals = YamlValue::Map();
  intervals.Add("running_seconds", YamlValue::Int(config.intervals.running_seconds));
  // Written only when the idle check is on: with it off the file is what it always was.
  if (config.intervals.idle_minutes != 0) {
    intervals.Add("idle_minutes", YamlValue::Int(config.intervals.idle_minutes));
  }
  doc.Add("intervals", std::move(intervals));
  YamlValue notifications = YamlValue::Map();
  notifications.Add("on_failure", YamlValue::Bool(config.notifications.on_failure));
  notifications.Add("on_recovery", YamlValue::Bool(config.notifications.on_recovery));
  doc.Add("notifications", std::move(notifications));
  doc.Add("pin_failed_days", YamlValue::Int(config.pin_failed_days));
  doc.Add("autostart", YamlValue::Bool(config.autostart));
  AddRepos(doc, "repos", config.repos);
  AddRepos(doc, "patterns", config.patterns);
  if (!config.muted.empty()) {
    YamlValue list = YamlValue::List();
    for (const Mute& entry : config.muted) {
      YamlValue map = YamlValue::Map();
      AddText(map, "key", entry.key, false);
      // A mute whose until is zero is written with its key alone.
      AddTime(map, "until", entry.until);
      list.Append(std::move(map));
    }
    doc.Add("muted", std::move(list));
  }
  return doc.Document();
}

// Pass in a config that holds the wanted defaults. Reusing one that was filled earlier would mix
// the two, because EncodeConfig leaves out empty lists and a missing key clears nothing.
Err DecodeConfig(std::string_view text, Config* config) {
  return Decode(text, config, [](Cursor& c, const YamlEvent& root, Config* out) {
    return ReadMap(
        c, root, "document", "config.Config", [&](std::string_view key, const YamlEvent& value) {
          if (key == "go_api_host") return ReadText(value, key, &out->go_api_host);
          if (key == "v5_base") return ReadText(value, key, &out->v5_base);
          if (key == "intervals") {
            // The inner ReadMap continues on the same cursor and returns after the section's end,
            // so the outer loop finds its next key. Fields the section does not mention keep their
            // values, and a null section changes nothing.
            return ReadMap(c, value, "intervals", "config.Intervals",
                           [&](std::string_view field, const YamlEvent& v) {
                             if (field == "running_seconds") {
                               return ReadInt(v, field, &out->intervals.running_seconds);
                             }
                             if (field == "idle_minutes") {
                               return ReadInt(v, field, &out->intervals.idle_minutes);
                             }
                             return c.Skip(v);
                           });
          }
          if (key == "notifications") {
            return ReadMap(c, value, "notifications", "config.Notifications",
                           [&](std::string_view field, const YamlEvent& v) {
                             if (field == "on_failure") {
                               return ReadBool(v, field, &out->notifications.on_failure);
                             }
                             if (field == "on_recovery") {
                               return ReadBool(v, field, &out->notifications.on_recovery);
                             }
                             return c.Skip(v);
                           });
          }
          if (key == "pin_failed_days") return ReadInt(value, key, &out->pin_failed_days);
          if (key == "autostart") return ReadBool(value, key, &out->autostart);
          if (key == "repos")
            return ReadList(c, value, key, "[]config.Repo", &out->repos, ReadRepo);
          if (key == "patterns") {
            return ReadList(c, value, key, "[]config.Repo", &out->patterns, ReadRepo);
          }
          if (key == "muted") {
            return ReadList(c, value, key, "[]config.Mute", &out->muted, ReadMute);
          }
          return c.Skip(value);
        });
  });
}

// Empty parts are dropped at each level, so a record with no time and no entries encodes as an
// empty mapping. The key names have to agree with ReadMatchedRoot and the entry readers it calls.
std::string EncodeMatched(const MatchedRepos& matched) {
  YamlValue doc = YamlValue::Map();
  AddTime(doc, "updated_at", matched.updated_at);
  AddRepos(doc, "repos", matched.repos);
  if (!matched.errors.empty()) {
    YamlValue list = YamlValue::List();
    for (const MatchedError& error : matched.errors) {
      YamlValue entry = YamlValue::Map();
      AddText(entry, "owner", error.owner, false);
      AddText(entry, "repo", error.repo, false);
      AddText(entry, "err", error.err, false);
      list.Append(std::move(entry));
    }
    doc.Add("errors", std::move(list));
  }
  if (!matched.discoveries.empty()) {
    YamlValue list = YamlValue::List();
    for (const RepoDiscovery& discovery : matched.discoveries) {
      YamlValue entry = YamlValue::Map();
      AddText(entry, "owner", discovery.owner, false);
      AddText(entry, "repo", discovery.repo, false);
      // A discovery without files is still listed with its owner and repo; only the files key is
      // missing.
      if (!discovery.files.empty()) {
        YamlValue files = YamlValue::List();
        for (const PipelineFile& file : discovery.files) {
          YamlValue file_entry = YamlValue::Map();
          AddText(file_entry, "file", file.file_name, false);
          if (!file.branches.empty()) {
            YamlValue branches = YamlValue::List();
            for (const std::string& branch : file.branches) {
              branches.Append(YamlValue::Text(branch));
            }
            file_entry.Add("branches", std::move(branches));
          }
          files.Append(std::move(file_entry));
        }
        entry.Add("files", std::move(files));
      }
      list.Append(std::move(entry));
    }
    doc.Add("discoveries", std::move(list));
  }
  if (!matched.items.empty()) {
    YamlValue list = YamlValue::List();
    for (const CachedItem& item : matched.items) {
      YamlValue entry = YamlValue::Map();
      AddText(entry, "owner", item.owner, false);
      AddText(entry, "repo", item.repo, false);
      AddText(entry, "file", item.file_name, false);
      // Here an empty ref is written out, unlike in RepoValue, while an empty state is omitted.
      AddText(entry, "ref", item.ref, false);
      AddText(entry, "state", item.state, true);
      // The key's presence is what records that a build exists, even if the build's own fields are
      // mostly empty.
      if (item.build) entry.Add("build", BuildValue(*item.build));
      list.Append(std::move(entry));
    }
    doc.Add("items", std::move(list));
  }
  return doc.Document();
}

Err DecodeMatched(std::string_view text, MatchedRepos* matched) {
  return Decode(text, matched, ReadMatchedRoot);
}

// The input must be able to rewind for documents with aliases; without an alias it is read once,
// front to back.
Err DecodeMatched(YamlInput* input, MatchedRepos* matched) {
  return Decode(input, matched, ReadMatchedRoot);
}

// An empty token gives a mapping without the key, which DecodeCredentials reads back as an empty
// string.
std::string EncodeCredentials(std::string_view token) {
  YamlValue doc = YamlValue::Map();
  if (!token.empty()) doc.Add("token", YamlValue::Text(token));
  return doc.Document();
}

// A missing or null token is not an error and yields an empty string, so callers must check for
// that themselves. On a type error the token read so far is dropped and only the error is
// returned. A token made of digits alone is kept as text.
Result<std::string> DecodeCredentials(std::string_view text) {
  std::string token;
  Err err = Decode(text, &token, [](Cursor& c, const YamlEvent& root, std::string* out) {
    return ReadMap(c, root, "document", "credentials",
                   [&](std::string_view key, const YamlEvent& value) {
                     if (key == "token") return ReadText(value, key, out);
                     return c.Skip(value);
                   });
  });
  if (err) return *err;
  return token;
}

// Each key is added even when its value is empty, unlike in the other encoders, so a reader of the
// file finds the same set of keys whatever the state.
std::string EncodeTrayState(const TrayState& state) {
  YamlValue doc = YamlValue::Map();
  doc.Add("icon_state", YamlValue::Text(state.icon_state));
  doc.Add("tooltip", YamlValue::Text(state.tooltip));
  YamlValue lines = YamlValue::List();
  for (const std::string& line : state.menu_lines) lines.Append(YamlValue::Text(line));
  doc.Add("menu_lines", std::move(lines));
  doc.Add("sources", YamlValue::Text(state.sources));
  return doc.Document();
}

// Fields whose keys are missing keep what state held before the call, and a type error can leave
// state partly updated, as described at DecodeFrom.
Err DecodeTrayState(std::string_view text, TrayState* state) {
  return Decode(text, state, [](Cursor& c, const YamlEvent& root, TrayState* out) {
    return ReadMap(c, root, "document", "config.TrayState",
                   [&](std::string_view key, const YamlEvent& value) {
                     if (key == "icon_state") return ReadText(value, key, &out->icon_state);
                     if (key == "tooltip") return ReadText(value, key, &out->tooltip);
                     if (key == "menu_lines") {
                       return ReadList(c, value, key, "[]string", &out->menu_lines, ReadTextEntry);
                     }
                     if (key == "sources") return ReadText(value, key, &out->sources);
                     return c.Skip(value);
                   });
  });
}

}  // namespace vantrel::config
