/*
 * Turns YAML text into a Scenario and stops at the first thing that is wrong. The readers share
 * one shape: they take a node, write through an out pointer and return an Err that is empty on
 * success, so a failure deep in the tree passes straight up. ParseScenario fills the default
 * Timing from the schedule before it reads any namespace, because each pipeline starts as a copy
 * of it and then overwrites single fields. Namespaces are read through ReadNamespace, ReadRepo and
 * ReadPipelines, and required keys are checked once the mapping that holds them has been walked.
 */
#include "scenario.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <set>
#include <utility>

#include "base/files.h"
#include "base/parse_int.h"
#include "config/yaml_parse.h"

namespace vantrel::sim {
namespace {

using config::YamlNode;

// 16 MiB. LoadScenario passes it to ReadFile; ParseScenario sets no limit of its own.
constexpr std::uint64_t kMaxScenarioBytes = 16u << 20;
// Bounds the count of a single generate, where each repository gets its own copy of the pipelines.
constexpr int kMaxGenerated = 100000;

// Callers pass the node whose line helps most: the value when a value is wrong, the enclosing
// entry when a key is missing and so has no line.
Error At(const YamlNode& node, std::string_view what) {
  return Error("scenario: line " + std::to_string(node.Line()) + ": " + std::string(what));
}

// Calls read(key, value) for every entry of a mapping, in document order.
template <class Read>
Err ForEachEntry(const YamlNode& node, std::string_view what, Read read) {
  if (!node.IsMap()) return At(node, std::string(what) + " must be a mapping");
  const auto& children = node.Children();
  // Keys and values alternate in Children: a key at i, its value at i + 1. The bound is written as
  // i + 1 < size because size() - 1 would wrap around for an empty mapping.
  for (std::size_t i = 0; i + 1 < children.size(); i += 2) {
    if (!children[i]->IsScalar()) return At(*children[i], "a key must be a text");
    if (Err err = read(children[i]->Scalar(), *children[i + 1])) return err;
  }
  return std::nullopt;
}

// Calls read(entry) for every entry of a sequence.
template <class Read>
Err ForEachItem(const YamlNode& node, std::string_view what, Read read) {
  if (!node.IsSequence()) return At(node, std::string(what) + " must be a list");
  for (const YamlNode* item : node.Children()) {
    if (Err err = read(*item)) return err;
  }
  return std::nullopt;
}

// The line is that of the value, since ForEachEntry hands the key on as text only.
Error UnknownKey(const YamlNode& value, std::string_view key, std::string_view where) {
  return At(value, "unknown key \"" + std::string(key) + "\" in " + std::string(where));
}

// Empty text is refused, so a field filled from here is empty only if its key was not given. The
// checks for required keys, such as path or token, rely on this.
Err ReadText(const YamlNode& value, std::string_view key, std::string* out) {
  if (!value.IsScalar() || value.Scalar().empty()) {
    return At(value, std::string(key) + " must be a non-empty text");
  }
  *out = value.Scalar();
  return std::nullopt;
}

Err ReadTexts(const YamlNode& value, std::string_view key, std::vector<std::string>* out) {
  // The list replaces what was there: a pipeline's outcomes start as a copy of the defaults, and
  // [CANCELLED] must not end up behind SUCCESS and FAILED.
  out->clear();
  Err err = ForEachItem(value, key, [&](const YamlNode& item) -> Err {
    std::string text;
    if (Err e = ReadText(item, key, &text)) return e;
    out->push_back(std::move(text));
    return std::nullopt;
  });
  if (err) return err;
  // Scheduled build k takes outcomes[k mod n], which needs n above zero; triggers work the same
  // way.
  if (out->empty()) return At(value, std::string(key) + " must not be empty");
  return std::nullopt;
}

Err ReadBool(const YamlNode& value, std::string_view key, bool* out) {
  // Only the plain words count: a quoted "true" is a text, and yes is refused as well.
  if (value.IsScalar() && !value.IsQuoted() &&
      (value.Scalar() == "true" || value.Scalar() == "false")) {
    *out = value.Scalar() == "true";
    return std::nullopt;
  }
  return At(value, std::string(key) + " must be true or false");
}

Err ReadInt(const YamlNode& value, std::string_view key, std::int64_t low, std::int64_t high,
            std::int64_t* out) {
  const Result<std::int64_t> n = ParseInt64(value.Scalar(), IntSyntax::kSigned);
  // Both bounds are allowed values. A list or mapping is refused whatever n holds, and *out keeps
  // its old value on an error.
  if (!value.IsScalar() || !n || *n < low || *n > high) {
    return At(value, std::string(key) + " must be a whole number from " + std::to_string(low) +
                         " to " + std::to_string(high));
  }
  *out = *n;
  return std::nullopt;
}

Err ReadDuration(const YamlNode& value, std::string_view key, bool allow_zero, std::int64_t* out) {
  // -1 covers a list or mapping as well as text that ParseDuration refuses, so both get the same
  // message.
  const std::int64_t ms = value.IsScalar() ? ParseDuration(value.Scalar()) : -1;
  if (ms < 0 || (ms == 0 && !allow_zero)) {
    return At(value, std::string(key) + " must be a duration such as 500ms, 15s, 2m or 1h" +
                         (allow_zero ? "" : ", above zero"));
  }
  *out = ms;
  return std::nullopt;
}

// One key of a schedule; *known is false when key is not one.
Err ReadTimingKey(std::string_view key, const YamlNode& value, Timing* timing, bool* known) {
  *known = true;
  if (key == "every") return ReadDuration(value, key, true, &timing->every_ms);
  if (key == "offset") return ReadDuration(value, key, true, &timing->offset_ms);
  if (key == "queued") return ReadDuration(value, key, true, &timing->queued_ms);
  // The one duration that must be above zero. For the others zero has a use, as in every: 0 for
  // builds started only by hand.
  if (key == "stage") return ReadDuration(value, key, false, &timing->stage_ms);
  if (key == "stages") return ReadTexts(value, key, &timing->stages);
  if (key == "outcomes") {
    if (Err err = ReadTexts(value, key, &timing->outcomes)) return err;
    static const std::set<std::string> kEndings = {"SUCCESS", "FAILED", "CANCELLED", "TIMEOUT"};
    for (const std::string& outcome : timing->outcomes) {
      if (kEndings.count(outcome) == 0) {
        return At(value,
                  "outcome \"" + outcome + "\" is none of SUCCESS, FAILED, CANCELLED, TIMEOUT");
      }
    }
    return std::nullopt;
  }
  if (key == "jobs") {
    // A pipeline's jobs replace the default mapping as a whole. With defaults {a: [x], b: [y]} and
    // its own {a: [z]}, stage b has no entry left.
    timing->jobs.clear();
    return ForEachEntry(value, key, [&](const std::string& stage, const YamlNode& names) -> Err {
      return ReadTexts(names, "the jobs of a stage", &timing->jobs[stage]);
    });
  }
  if (key == "failing_job") return ReadText(value, key, &timing->failing_job);
  if (key == "triggers") return ReadTexts(value, key, &timing->triggers);
  if (key == "pull_request") {
    // Clears what came from the defaults, so the two are not mixed: with iid 12 in the schedule, a
    // pipeline's {title: t} still fails for want of an iid, and {iid: 3} carries no title.
    timing->pr_iid = 0;
    timing->pr_title.clear();
    Err err = ForEachEntry(value, key, [&](const std::string& field, const YamlNode& v) -> Err {
      if (field == "iid")
        return ReadInt(v, "iid", 1, std::numeric_limits<std::int32_t>::max(), &timing->pr_iid);
      if (field == "title") return ReadText(v, field, &timing->pr_title);
      return UnknownKey(v, field, "pull_request");
    });
    if (err) return err;
    // ReadInt accepts nothing below 1, so 0 means that iid was not given.
    if (timing->pr_iid == 0) return At(value, "pull_request needs iid");
    return std::nullopt;
  }
  if (key == "history") {
    std::int64_t history = 0;
    if (Err err = ReadInt(value, key, 0, static_cast<std::int64_t>(Timeline::kKept), &history)) {
      return err;
    }
    timing->history = static_cast<int>(history);
    return std::nullopt;
  }
  *known = false;
  // Not an error here: the caller sees *known and reports the key with the name of its own place,
  // a schedule or a pipeline.
  return std::nullopt;
}

Err ReadSchedule(const YamlNode& node, Timing* timing) {
  return ForEachEntry(node, "schedule", [&](const std::string& key, const YamlNode& value) -> Err {
    bool known = false;
    if (Err err = ReadTimingKey(key, value, timing, &known)) return err;
    // Err() is the empty one, success. A known key with a bad value has already returned its own
    // error above.
    return known ? Err() : Err(UnknownKey(value, key, "schedule"));
  });
}

Err ReadPipelines(const YamlNode& node, const Timing& defaults,
                  std::vector<ScenarioPipeline>* out) {
  return ForEachItem(node, "pipelines", [&](const YamlNode& item) -> Err {
    // Each pipeline gets a fresh copy of the defaults, so keys it leaves out keep the schedule's
    // values and its own keys do not reach the next pipeline.
    ScenarioPipeline pipeline{"", {}, defaults};
    Err err =
        ForEachEntry(item, "a pipeline", [&](const std::string& key, const YamlNode& value) -> Err {
          if (key == "file") return ReadText(value, key, &pipeline.file);
          if (key == "refs") return ReadTexts(value, key, &pipeline.refs);
          bool known = false;
          if (Err e = ReadTimingKey(key, value, &pipeline.timing, &known)) return e;
          return known ? Err() : Err(UnknownKey(value, key, "a pipeline"));
        });
    if (err) return err;
    if (pipeline.file.empty() || pipeline.refs.empty()) {
      return At(item, "a pipeline needs file and refs");
    }
    out->push_back(std::move(pipeline));
    return std::nullopt;
  });
}

Err ReadRepo(const YamlNode& node, const Timing& defaults, ScenarioRepo* repo) {
  Err err =
      ForEachEntry(node, "a repository", [&](const std::string& key, const YamlNode& value) -> Err {
        if (key == "path") return ReadText(value, key, &repo->path);
        if (key == "name") return ReadText(value, key, &repo->name);
        if (key == "private") return ReadBool(value, key, &repo->is_private);
        if (key == "tags") return ReadTexts(value, key, &repo->tags);
        if (key == "members") return ReadTexts(value, key, &repo->members);
        if (key == "pipelines") return ReadPipelines(value, defaults, &repo->pipelines);
        return UnknownKey(value, key, "a repository");
      });
  if (err) return err;
  if (repo->path.empty()) return At(node, "a repository needs a path");
  return std::nullopt;
}

Err ReadGenerated(const YamlNode& node, const Timing& defaults, std::vector<ScenarioRepo>* out) {
  std::string prefix;
  std::int64_t count = 0;
  std::vector<ScenarioPipeline> pipelines;
  Err err =
      ForEachEntry(node, "generate", [&](const std::string& key, const YamlNode& value) -> Err {
        if (key == "prefix") return ReadText(value, key, &prefix);
        if (key == "count") return ReadInt(value, key, 1, kMaxGenerated, &count);
        if (key == "pipelines") return ReadPipelines(value, defaults, &pipelines);
        return UnknownKey(value, key, "generate");
      });
  if (err) return err;
  // count is 0 only when the key is missing, as ReadInt takes 1 or more.
  if (prefix.empty() || count == 0) return At(node, "generate needs prefix and count");
  for (std::int64_t i = 1; i <= count; ++i) {
    char suffix[32];
    // Pads to at least three digits and grows beyond them: 7 gives -007, 1000 gives -1000. The
    // longest, -100000, takes 8 bytes with its terminator.
    std::snprintf(suffix, sizeof suffix, "-%03lld", static_cast<long long>(i));
    // Appends, because out already holds the repositories written out by hand.
    out->push_back(ScenarioRepo{prefix + suffix, "", false, {}, {}, pipelines});
  }
  return std::nullopt;
}

Err ReadNamespace(const YamlNode& node, const Timing& defaults, ScenarioNamespace* ns) {
  std::string kind;
  const YamlNode* generate = nullptr;
  Err err =
      ForEachEntry(node, "a namespace", [&](const std::string& key, const YamlNode& value) -> Err {
        if (key == "kind") return ReadText(value, key, &kind);
        if (key == "path") return ReadText(value, key, &ns->path);
        if (key == "orgs") return ReadTexts(value, key, &ns->orgs);
        if (key == "generate") {
          // Only noted here and read after the walk, so generated repositories follow the written
          // ones wherever generate stands in the mapping. The pointer stays good as long as the
          // parsed document does.
          generate = &value;
          return std::nullopt;
        }
        if (key == "repos") {
          return ForEachItem(value, key, [&](const YamlNode& item) -> Err {
            ScenarioRepo repo;
            if (Err e = ReadRepo(item, defaults, &repo)) return e;
            ns->repos.push_back(std::move(repo));
            return std::nullopt;
          });
        }
        return UnknownKey(value, key, "a namespace");
      });
  if (err) return err;
  if (kind == "org") {
    ns->kind = testing::Namespace::kOrg;
  } else if (kind == "user") {
    ns->kind = testing::Namespace::kUser;
  } else if (kind == "enterprise") {
    ns->kind = testing::Namespace::kEnterprise;
  } else {
    // A missing kind leaves the string empty and ends here too.
    return At(node, "a namespace needs kind org, user or enterprise");
  }
  if (ns->path.empty()) return At(node, "a namespace needs a path");
  // Can be checked only after the walk, since orgs may be written above kind.
  if (!ns->orgs.empty() && ns->kind != testing::Namespace::kEnterprise) {
    return At(node, "only an enterprise has orgs");
  }
  if (generate != nullptr) {
    if (Err e = ReadGenerated(*generate, defaults, &ns->repos)) return e;
  }
  // Runs after the generated repositories are added, so a handwritten svc-001 that meets a
  // generated svc-001 is found as well.
  std::set<std::string> seen;
  for (const ScenarioRepo& repo : ns->repos) {
    if (!seen.insert(repo.path).second) {
      return At(node, "repository " + ns->path + "/" + repo.path + " appears twice");
    }
  }
  return std::nullopt;
}

}  // namespace

std::int64_t ParseDuration(std::string_view text) {
  // Splits at the first character that is not a digit: "1500ms" gives 1500 and "ms". Text of
  // digits alone gives npos, which min turns into the length, so the unit is empty and means
  // seconds. "-5s" has no leading digits and fails below; "1.5s" leaves ".5s", which is no unit.
  const std::size_t unit_at = std::min(text.find_first_not_of("0123456789"), text.size());
  const Result<std::int64_t> n = ParseInt64(text.substr(0, unit_at), IntSyntax::kDigits);
  if (!n) return -1;
  const std::string_view unit = text.substr(unit_at);
  std::int64_t scale = 0;
  if (unit.empty() || unit == "s") {
    scale = 1000;
  } else if (unit == "ms") {
    scale = 1;
  } else if (unit == "m") {
    scale = 60 * 1000;
  } else if (unit == "h") {
    scale = 3600 * 1000;
  } else {
    return -1;
  }
  // Dividing the limit avoids an overflow in the check itself. The result is at most a quarter of
  // INT64_MAX, so four such durations can be added up without overflow.
  if (*n > INT64_MAX / scale / 4) return -1;
  return *n * scale;
}

Result<Scenario> ParseScenario(std::string_view yaml_text) {
  Result<config::YamlDocument> document = config::ParseYaml(yaml_text);
  if (!document) return Error::Wrap("scenario: ", document.error());
  // root and the two pointers below refer into document, which must therefore live until the
  // function returns.
  const YamlNode& root = document->root();
  if (!root.IsMap()) return At(root, "the scenario must be a mapping");

  Scenario scenario;
  Timing defaults;
  const YamlNode* accounts = nullptr;
  const YamlNode* namespaces = nullptr;
  Err err =
      ForEachEntry(root, "the scenario", [&](const std::string& key, const YamlNode& value) -> Err {
        // Read at once, while accounts and namespaces are only noted. Read in document order, a
        // namespace written above the schedule would copy defaults that are not filled yet.
        if (key == "schedule") return ReadSchedule(value, &defaults);
        if (key == "accounts") {
          accounts = &value;
          return std::nullopt;
        }
        if (key == "namespaces") {
          namespaces = &value;
          return std::nullopt;
        }
        return UnknownKey(value, key, "the scenario");
      });
  if (err) return *err;

  std::set<std::string> tokens;
  if (accounts != nullptr) {
    err = ForEachItem(*accounts, "accounts", [&](const YamlNode& item) -> Err {
      ScenarioAccount account;
      Err e = ForEachEntry(item, "an account",
                           [&](const std::string& key, const YamlNode& value) -> Err {
                             if (key == "token") return ReadText(value, key, &account.token);
                             if (key == "login") return ReadText(value, key, &account.login);
                             if (key == "name") return ReadText(value, key, &account.name);
                             return UnknownKey(value, key, "an account");
                           });
      if (e) return e;
      if (account.token.empty() || account.login.empty()) {
        return At(item, "an account needs token and login");
      }
      // Only tokens must differ: two accounts may have the same login.
      if (!tokens.insert(account.token).second) return At(item, "a token appears twice");
      scenario.accounts.push_back(std::move(account));
      return std::nullopt;
    });
    if (err) return *err;
  }
  std::set<std::string> paths;
  if (namespaces != nullptr) {
    err = ForEachItem(*namespaces, "namespaces", [&](const YamlNode& item) -> Err {
      ScenarioNamespace ns;
      if (Err e = ReadNamespace(item, defaults, &ns)) return e;
      // Paths are compared across kinds, so an organisation and a user cannot share one.
      if (!paths.insert(ns.path).second) {
        return At(item, "namespace " + ns.path + " appears twice");
      }
      scenario.namespaces.push_back(std::move(ns));
      return std::nullopt;
    });
    if (err) return *err;
  }
  return scenario;
}

Result<Scenario> LoadScenario(const std::string& path) {
  Result<std::string> text = ReadFile(path, kMaxScenarioBytes);
  // Puts the path in front of a read failure as it does for a parse error below, which then reads
  // "<path>: scenario: line N: …".
  if (!text) return Error::Wrap(path + ": ", text.error());
  Result<Scenario> scenario = ParseScenario(*text);
  if (!scenario) return Error::Wrap(path + ": ", scenario.error());
  return scenario;
}

}  // namespace vantrel::sim
