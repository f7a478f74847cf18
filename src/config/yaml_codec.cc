#include "config/yaml_codec.h"

#include <charconv>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <vector>

#include "base/text.h"
#include "base/timepoint.h"
#include "config/yaml_parse.h"
#include "config/yaml_writer.h"

namespace vantrel::config {
namespace {

// ---- Writing ----

void AddText(YamlValue& map, const char* key, const std::string& value, bool omit_empty) {
  if (omit_empty && value.empty()) return;
  map.Add(key, YamlValue::Text(value));
}

void AddTime(YamlValue& map, const char* key, const Time& value) {
  if (value.IsZero()) return;
  map.Add(key, YamlValue::Raw(value.Local().RFC3339()));
}

YamlValue RepoValue(const Repo& repo) {
  YamlValue map = YamlValue::Map();
  AddText(map, "owner", repo.Owner, false);
  AddText(map, "repo", repo.Repo, false);
  AddText(map, "ref", repo.Ref, true);
  return map;
}

void AddRepos(YamlValue& map, const char* key, const std::vector<Repo>& repos) {
  if (repos.empty()) return;
  YamlValue list = YamlValue::List();
  for (const Repo& repo : repos) list.Append(RepoValue(repo));
  map.Add(key, std::move(list));
}

YamlValue BuildValue(const BuildInfo& build) {
  YamlValue map = YamlValue::Map();
  map.Add("id", YamlValue::Int(build.ID));
  map.Add("build_number", YamlValue::Int(build.BuildNumber));
  AddText(map, "status", build.Status, false);
  AddTime(map, "started_at", build.StartedAt);
  AddTime(map, "finished_at", build.FinishedAt);
  if (build.DurationSec != 0) map.Add("duration_sec", YamlValue::Int(build.DurationSec));
  AddText(map, "commit_message", build.CommitMessage, true);
  AddText(map, "commit_sha", build.CommitSHA, true);
  AddText(map, "branch", build.Branch, true);
  AddText(map, "trigger", build.Trigger, true);
  return map;
}

// ---- Reading ----

bool IsQuoted(const YamlNode& node) { return node.IsQuoted(); }

int LineOf(const YamlNode& node) { return node.Line(); }

std::optional<std::int64_t> ParseInt(const std::string& s) {
  std::string_view digits = s;
  int base = 10;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'o')) {
    base = digits[1] == 'x' ? 16 : 8;
    digits.remove_prefix(2);
  }
  if (digits.empty()) return std::nullopt;
  std::uint64_t magnitude = 0;
  const auto [end, ec] =
      std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  constexpr std::uint64_t kMax = INT64_MAX;
  if (negative) {
    if (magnitude > kMax + 1) return std::nullopt;
    return magnitude == kMax + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
  }
  if (magnitude > kMax) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

std::optional<bool> ParseBool(const std::string& s) {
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

bool IsFloat(const std::string& s) {
  double ignored = 0;
  const char* begin = s.data() + (!s.empty() && s[0] == '+' ? 1 : 0);
  const auto [end, ec] = std::from_chars(begin, s.data() + s.size(), ignored);
  return !s.empty() && ec == std::errc() && end == s.data() + s.size();
}

// How a node reads in YAML's own terms, for error messages: "!!map", "!!str `abc`", ….
std::string Describe(const YamlNode& node) {
  if (node.IsMap()) return "!!map";
  if (node.IsSequence()) return "!!seq";
  const std::string value = node.Scalar();
  std::string tag = "!!str";
  if (!IsQuoted(node)) {
    if (ParseInt(value)) {
      tag = "!!int";
    } else if (ParseBool(value)) {
      tag = "!!bool";
    } else if (IsFloat(value)) {
      tag = "!!float";
    }
  }
  std::string shown(CutBytes(value, 40));
  if (shown.size() < value.size()) shown += "...";
  return tag + " `" + shown + "`";
}

Error TypeError(const YamlNode& node, std::string_view key, std::string_view type) {
  return Error("yaml: line " + std::to_string(LineOf(node)) + ": cannot unmarshal " +
               Describe(node) + " into " + std::string(type) + " (" + std::string(key) + ")");
}

using FieldReader = std::function<Err(const YamlNode&)>;
struct Field {
  const char* key;
  FieldReader read;
};

// Reads a mapping: each known key goes to its field's reader; unknown keys are ignored; null
// leaves every field as it is.
Err ReadMap(const YamlNode& node, std::string_view what, std::string_view type,
            std::initializer_list<Field> fields) {
  if (node.IsNull()) return std::nullopt;
  if (!node.IsMap()) return TypeError(node, what, type);
  const std::vector<const YamlNode*>& pairs = node.Children();
  for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
    if (!pairs[i]->IsScalar()) continue;
    const std::string& key = pairs[i]->Scalar();
    for (const Field& field : fields) {
      if (key == field.key) {
        if (Err e = field.read(*pairs[i + 1])) return e;
        break;
      }
    }
  }
  return std::nullopt;
}

Field TextField(const char* key, std::string* out) {
  return {key, [key, out](const YamlNode& node) -> Err {
            if (node.IsNull()) return std::nullopt;
            if (!node.IsScalar()) return TypeError(node, key, "string");
            *out = node.Scalar();
            return std::nullopt;
          }};
}

Field IntField(const char* key, std::int64_t* out) {
  return {key, [key, out](const YamlNode& node) -> Err {
            if (node.IsNull()) return std::nullopt;
            const auto value =
                node.IsScalar() && !IsQuoted(node) ? ParseInt(node.Scalar()) : std::nullopt;
            if (!value) return TypeError(node, key, "int64");
            *out = *value;
            return std::nullopt;
          }};
}

Field BoolField(const char* key, bool* out) {
  return {key, [key, out](const YamlNode& node) -> Err {
            if (node.IsNull()) return std::nullopt;
            const auto value =
                node.IsScalar() && !IsQuoted(node) ? ParseBool(node.Scalar()) : std::nullopt;
            if (!value) return TypeError(node, key, "bool");
            *out = *value;
            return std::nullopt;
          }};
}

Field TimeField(const char* key, Time* out) {
  return {key, [key, out](const YamlNode& node) -> Err {
            if (node.IsNull()) return std::nullopt;
            if (!node.IsScalar()) return TypeError(node, key, "time");
            auto parsed = Time::ParseRFC3339(node.Scalar());
            if (!parsed.ok()) {
              return Error::Wrap("yaml: line " + std::to_string(LineOf(node)) + ": " + key + ": ",
                                 parsed.error());
            }
            *out = *parsed;
            return std::nullopt;
          }};
}

// Reads a list; each entry starts from T's defaults. Null empties the list.
template <class T>
Field ListField(const char* key, std::vector<T>* out, std::string_view type,
                std::function<Err(const YamlNode&, T*)> read_entry) {
  return {key, [key, out, type, read_entry](const YamlNode& node) -> Err {
            if (node.IsNull()) {
              out->clear();
              return std::nullopt;
            }
            if (!node.IsSequence()) return TypeError(node, key, type);
            std::vector<T> entries;
            entries.reserve(node.size());
            for (const YamlNode* entry_node : node.Children()) {
              T entry{};
              if (Err e = read_entry(*entry_node, &entry)) return e;
              entries.push_back(std::move(entry));
            }
            *out = std::move(entries);
            return std::nullopt;
          }};
}

Err ReadRepo(const YamlNode& node, Repo* repo) {
  return ReadMap(node, "repo entry", "config.Repo",
                 {TextField("owner", &repo->Owner), TextField("repo", &repo->Repo),
                  TextField("ref", &repo->Ref)});
}

Err ReadBuild(const YamlNode& node, BuildInfo* build) {
  return ReadMap(
      node, "build", "config.BuildInfo",
      {IntField("id", &build->ID), IntField("build_number", &build->BuildNumber),
       TextField("status", &build->Status), TimeField("started_at", &build->StartedAt),
       TimeField("finished_at", &build->FinishedAt), IntField("duration_sec", &build->DurationSec),
       TextField("commit_message", &build->CommitMessage),
       TextField("commit_sha", &build->CommitSHA), TextField("branch", &build->Branch),
       TextField("trigger", &build->Trigger)});
}

Field BuildField(const char* key, std::optional<BuildInfo>* out) {
  return {key, [out](const YamlNode& node) -> Err {
            if (node.IsNull()) {
              out->reset();
              return std::nullopt;
            }
            BuildInfo build = out->value_or(BuildInfo{});
            if (Err e = ReadBuild(node, &build)) return e;
            *out = std::move(build);
            return std::nullopt;
          }};
}

Err ReadText(const YamlNode& node, std::string* out) {
  if (node.IsNull()) return std::nullopt;
  if (!node.IsScalar()) return TypeError(node, "list entry", "string");
  *out = node.Scalar();
  return std::nullopt;
}

Err ReadPipelineFile(const YamlNode& node, PipelineFile* file) {
  return ReadMap(node, "file entry", "config.PipelineFile",
                 {TextField("file", &file->FileName),
                  ListField<std::string>("branches", &file->Branches, "[]string", ReadText)});
}

Err ReadDiscovery(const YamlNode& node, RepoDiscovery* discovery) {
  return ReadMap(node, "discovery entry", "config.RepoDiscovery",
                 {TextField("owner", &discovery->Owner), TextField("repo", &discovery->Repo),
                  ListField<PipelineFile>("files", &discovery->Files, "[]config.PipelineFile",
                                          ReadPipelineFile)});
}

Err ReadMatchedError(const YamlNode& node, MatchedError* error) {
  return ReadMap(node, "error entry", "config.MatchedError",
                 {TextField("owner", &error->Owner), TextField("repo", &error->Repo),
                  TextField("err", &error->Err)});
}

Err ReadCachedItem(const YamlNode& node, CachedItem* item) {
  return ReadMap(node, "item entry", "config.CachedItem",
                 {TextField("owner", &item->Owner), TextField("repo", &item->Repo),
                  TextField("file", &item->FileName), TextField("ref", &item->Ref),
                  TextField("state", &item->State), BuildField("build", &item->Build)});
}

// Parses text and hands the root to read; parser failures become errors.
Err ParseDocument(std::string_view text, const std::function<Err(const YamlNode&)>& read) {
  const Result<YamlDocument> doc = ParseYaml(text);
  if (!doc.ok()) return doc.error();
  return read(doc->root());
}

}  // namespace

std::string EncodeConfig(const Config& config) {
  YamlValue doc = YamlValue::Map();
  AddText(doc, "go_api_host", config.GoAPIHost, true);
  AddText(doc, "v5_base", config.V5Base, true);
  doc.Add("intervals", std::move(YamlValue::Map().Add(
                           "running_seconds", YamlValue::Int(config.Intervals.RunningSeconds))));
  YamlValue notifications = YamlValue::Map();
  notifications.Add("on_failure", YamlValue::Bool(config.Notifications.OnFailure));
  notifications.Add("on_recovery", YamlValue::Bool(config.Notifications.OnRecovery));
  doc.Add("notifications", std::move(notifications));
  doc.Add("pin_failed_days", YamlValue::Int(config.PinFailedDays));
  doc.Add("autostart", YamlValue::Bool(config.Autostart));
  AddRepos(doc, "repos", config.Repos);
  AddRepos(doc, "patterns", config.Patterns);
  return doc.Document();
}

Err DecodeConfig(std::string_view text, Config* config) {
  return ParseDocument(text, [config](const YamlNode& root) {
    return ReadMap(
        root, "document", "config.Config",
        {TextField("go_api_host", &config->GoAPIHost),
         TextField("v5_base", &config->V5Base),
         {"intervals",
          [config](const YamlNode& node) {
            return ReadMap(node, "intervals", "config.Intervals",
                           {IntField("running_seconds", &config->Intervals.RunningSeconds)});
          }},
         {"notifications",
          [config](const YamlNode& node) {
            return ReadMap(node, "notifications", "config.Notifications",
                           {BoolField("on_failure", &config->Notifications.OnFailure),
                            BoolField("on_recovery", &config->Notifications.OnRecovery)});
          }},
         IntField("pin_failed_days", &config->PinFailedDays),
         BoolField("autostart", &config->Autostart),
         ListField<Repo>("repos", &config->Repos, "[]config.Repo", ReadRepo),
         ListField<Repo>("patterns", &config->Patterns, "[]config.Repo", ReadRepo)});
  });
}

std::string EncodeMatched(const MatchedRepos& matched) {
  YamlValue doc = YamlValue::Map();
  AddTime(doc, "updated_at", matched.UpdatedAt);
  AddRepos(doc, "repos", matched.Repos);
  if (!matched.Errors.empty()) {
    YamlValue list = YamlValue::List();
    for (const MatchedError& error : matched.Errors) {
      YamlValue entry = YamlValue::Map();
      AddText(entry, "owner", error.Owner, false);
      AddText(entry, "repo", error.Repo, false);
      AddText(entry, "err", error.Err, false);
      list.Append(std::move(entry));
    }
    doc.Add("errors", std::move(list));
  }
  if (!matched.Discoveries.empty()) {
    YamlValue list = YamlValue::List();
    for (const RepoDiscovery& discovery : matched.Discoveries) {
      YamlValue entry = YamlValue::Map();
      AddText(entry, "owner", discovery.Owner, false);
      AddText(entry, "repo", discovery.Repo, false);
      if (!discovery.Files.empty()) {
        YamlValue files = YamlValue::List();
        for (const PipelineFile& file : discovery.Files) {
          YamlValue file_entry = YamlValue::Map();
          AddText(file_entry, "file", file.FileName, false);
          if (!file.Branches.empty()) {
            YamlValue branches = YamlValue::List();
            for (const std::string& branch : file.Branches) {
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
  if (!matched.Items.empty()) {
    YamlValue list = YamlValue::List();
    for (const CachedItem& item : matched.Items) {
      YamlValue entry = YamlValue::Map();
      AddText(entry, "owner", item.Owner, false);
      AddText(entry, "repo", item.Repo, false);
      AddText(entry, "file", item.FileName, false);
      AddText(entry, "ref", item.Ref, false);
      AddText(entry, "state", item.State, true);
      if (item.Build) entry.Add("build", BuildValue(*item.Build));
      list.Append(std::move(entry));
    }
    doc.Add("items", std::move(list));
  }
  return doc.Document();
}

Err DecodeMatched(std::string_view text, MatchedRepos* matched) {
  return ParseDocument(text, [matched](const YamlNode& root) {
    return ReadMap(
        root, "document", "config.MatchedRepos",
        {TimeField("updated_at", &matched->UpdatedAt),
         ListField<Repo>("repos", &matched->Repos, "[]config.Repo", ReadRepo),
         ListField<MatchedError>("errors", &matched->Errors, "[]config.MatchedError",
                                 ReadMatchedError),
         ListField<RepoDiscovery>("discoveries", &matched->Discoveries, "[]config.RepoDiscovery",
                                  ReadDiscovery),
         ListField<CachedItem>("items", &matched->Items, "[]config.CachedItem", ReadCachedItem)});
  });
}

std::string EncodeCredentials(std::string_view token) {
  YamlValue doc = YamlValue::Map();
  if (!token.empty()) doc.Add("token", YamlValue::Text(token));
  return doc.Document();
}

Result<std::string> DecodeCredentials(std::string_view text) {
  std::string token;
  Err err = ParseDocument(text, [&token](const YamlNode& root) {
    return ReadMap(root, "document", "credentials", {TextField("token", &token)});
  });
  if (err) return *err;
  return token;
}

}  // namespace vantrel::config
