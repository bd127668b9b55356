#include "client/core/conversion_presets.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <vector>

#include "client/core/app_dir.h"
#include "client/core/conversion_server.h"
#include "client/core/local_db.h"
#include "client/core/net/json_reply.h"
#include "client/core/text.h"
#include "platform/codepage.h"

namespace core {

const wchar_t* const kCreatePresetTableSql =
    L"create table transfromLocal( \t\t\t\t\t\t\t\t\t\t\t   format varchar(256) , "
    L"\t\t\t\t\t\t\t\t\t\t\t   size varchar(256) , \t\t\t\t\t\t\t\t\t\t       "
    L"param varchar(512));";

const ResponseKey ConvertListResponseKeys[kConvertListResponseKeyCount] = {
    {true, "result"},         {true, "errormsg"},  {true, "retry"},
    {true, "retry_interval"}, {true, "signature"},
};

namespace {

constexpr const wchar_t* kPresetListPath = L"/vup/api/get_climbl_convert_list.php?";

// The preset's members in the order of the JSON.
constexpr const char* kPresetMembers[] = {"desc",        "v_width",      "v_height",  "v_bitrate",
                                          "v_framerate", "a_samplerate", "a_bitrate", "a_channels"};

// 1 to 16 of [A-Za-z0-9_-]: a key becomes a file name's extension and a command's value.
bool IsPresetKey(const std::string& key) {
  if (key.empty() || key.size() > 16) return false;
  return std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
  });
}

// A member read as a string: a string as it is, a number or boolean in JSON's words, anything
// else (missing, null, object, array) as "".
std::string MemberString(const Json::Value& object, const char* name) {
  const Json::Value* member = FindMember(object, name);
  if (!member || member->isNull() || member->isObject() || member->isArray()) return "";
  return member->asString();
}

// "a_channels" goes into FFmpeg's options as it stands: one digit from 1 to 8 only.
bool IsChannelCount(const std::string& text) {
  return text.size() == 1 && text[0] >= '1' && text[0] <= '8';
}

// Walks the kept containers and sizes of a preset JSON in their order: `onContainer` for each
// container named by "container_type" (once each, also one without sizes), `onSize` for each
// of its sizes. False when "container_type" is not a string.
template <typename OnContainer, typename OnSize>
bool WalkPresets(const Json::Value& json, OnContainer onContainer, OnSize onSize) {
  const Json::Value* types = FindMember(json, "container_type");
  if (!types || !types->isString()) return false;
  std::vector<std::string> containers;
  SplitNarrow(containers, types->asString(), ",");
  std::set<std::string> seen;
  for (const std::string& container : containers) {
    if (!IsPresetKey(container) || !seen.insert(container).second) continue;
    const Json::Value* sizes = FindMember(json, container);
    if (sizes && !sizes->isObject()) continue;
    onContainer(container);
    if (!sizes) continue;
    std::vector<std::string> names = sizes->getMemberNames();
    std::sort(names.begin(), names.end());
    for (const std::string& size : names) {
      const Json::Value& preset = (*sizes)[size];
      if (!IsPresetKey(size) || !preset.isObject()) continue;
      if (!IsChannelCount(MemberString(preset, "a_channels"))) continue;
      onSize(container, size, preset);
    }
  }
  return true;
}

TranscodePreset ToPreset(const std::string& container, const std::string& size,
                         const Json::Value& object) {
  std::wstring values[8];
  for (int i = 0; i < 8; ++i) values[i] = Utf8ToWide(MemberString(object, kPresetMembers[i]));
  // The description goes through the ANSI code page, as the dialogs show it.
  values[0] = win::FromCodePage(win::CP_ACP, Utf8ToAnsi(MemberString(object, "desc")));
  return TranscodePreset{Utf8ToWide(container),
                         Utf8ToWide(size),
                         values[0],
                         values[1],
                         values[2],
                         values[3],
                         values[4],
                         values[5],
                         values[6],
                         values[7]};
}

std::mutex g_instanceLock;  // guards g_instance while the first caller makes it
IServerConvert* g_instance = nullptr;

}  // namespace

const char* DefaultPresetJson() {
  return R"({"3gp":{)"
         R"("small":{"desc":"208x176","v_width":"208","v_height":"176","v_bitrate":"100","v_framerate":"8","a_samplerate":"8000","a_bitrate":"25","a_channels":"2"},)"
         R"("qvga":{"desc":"320x240","v_width":"320","v_height":"240","v_bitrate":"120","v_framerate":"8","a_samplerate":"8000","a_bitrate":"25","a_channels":"2"},)"
         R"("hvga":{"desc":"480x320","v_width":"480","v_height":"320","v_bitrate":"200","v_framerate":"15","a_samplerate":"44100","a_bitrate":"32","a_channels":"2"},)"
         R"("vga":{"desc":"640x480","v_width":"640","v_height":"480","v_bitrate":"300","v_framerate":"15","a_samplerate":"44100","a_bitrate":"32","a_channels":"2"},)"
         R"("wvga":{"desc":"800x480","v_width":"800","v_height":"480","v_bitrate":"300","v_framerate":"15","a_samplerate":"44100","a_bitrate":"32","a_channels":"2"}},)"
         R"("mp4":{)"
         R"("small":{"desc":"208x176","v_width":"208","v_height":"176","v_bitrate":"100","v_framerate":"8","a_samplerate":"8000","a_bitrate":"25","a_channels":"2"},)"
         R"("qvga":{"desc":"320x240","v_width":"320","v_height":"240","v_bitrate":"120","v_framerate":"8","a_samplerate":"8000","a_bitrate":"25","a_channels":"2"},)"
         R"("hvga":{"desc":"480x320","v_width":"480","v_height":"320","v_bitrate":"200","v_framerate":"15","a_samplerate":"44100","a_bitrate":"32","a_channels":"2"},)"
         R"("vga":{"desc":"640x480","v_width":"640","v_height":"480","v_bitrate":"300","v_framerate":"15","a_samplerate":"44100","a_bitrate":"32","a_channels":"2"},)"
         R"("wvga":{"desc":"800x480","v_width":"800","v_height":"480","v_bitrate":"300","v_framerate":"15","a_samplerate":"44100","a_bitrate":"32","a_channels":"2"}},)"
         R"("container_type":"3gp,mp4"})";
}

// ---- IServerConvert ----

void IServerConvert::Fetch() {
  fromServer =
      RunConversionAttempts([this](int* interval) { return RequestPresets(interval); }, nullptr);
  if (fromServer) return;
  Json::Value stored;
  if (LoadPresetsFromDb(&stored, db_) && ParsePresets(stored, false)) return;
  // Nothing usable stored (also a table whose rows give no preset): the built-in table.
  Json::Value builtin;
  if (ParseJsonReply(DefaultPresetJson(), &builtin)) ParsePresets(builtin, true);
}

int IServerConvert::RequestPresets(int* retryIntervalMs) {
  presets.clear();
  Json::Value request(Json::objectValue);
  request["version"] = std::to_string(GetVersionNumber());
  std::string body;
  if (PostToConversionServer(kPresetListPath, request, /*onUiThread=*/true, &body) != 0) return -1;
  return TakePresetReply(body, retryIntervalMs);
}

int IServerConvert::TakePresetReply(const std::string& body, int* retryIntervalMs) {
  presets.clear();
  Json::Value reply;
  if (CheckConversionReply(body, ConvertListResponseKeys, kConvertListResponseKeyCount, &reply) !=
      0) {
    return -1;
  }
  const Json::Value* result = FindMember(reply, "result");
  if (result && result->isString() && result->asString() == "1") {
    // A list that gives no preset is no list: the stored copy stays in use.
    return ParsePresets(reply, true) ? 0 : -1;
  }
  return ConversionRetryAnswer(reply, retryIntervalMs);
}

bool IServerConvert::ParsePresets(const Json::Value& json, bool store) {
  presets.clear();
  int kept = 0;
  WalkPresets(
      json, [this](const std::string& container) { presets[Utf8ToWide(container)]; },
      [this, &kept](const std::string& container, const std::string& size,
                    const Json::Value& object) {
        presets[Utf8ToWide(container)][Utf8ToWide(size)] = ToPreset(container, size, object);
        ++kept;
      });
  if (kept == 0) {
    presets.clear();  // containers without a single size are no list
    return false;
  }
  if (store) SavePresetsToDb(json, db_);
  return true;
}

IServerConvert* GetServerConvert() {
  std::lock_guard<std::mutex> hold(g_instanceLock);
  if (!g_instance) {
    g_instance = new IServerConvert();
    g_instance->Fetch();
  }
  return g_instance;
}

IServerConvert* SetServerConvertForTesting(IServerConvert* instance) {
  std::lock_guard<std::mutex> hold(g_instanceLock);
  IServerConvert* previous = g_instance;
  g_instance = instance;
  return previous;
}

// ---- The table ----

bool SavePresetsToDb(const Json::Value& json, LocalDb& db) {
  LocalDb::Transaction batch(db);
  if (!batch.Begun()) return false;
  const bool emptied = db.TableExists(kPresetTableName)
                           ? db.Exec(L"delete from transfromLocal;") != 0
                           : db.Exec(kCreatePresetTableSql) != 0;
  if (!emptied) return false;
  WalkPresets(
      json, [](const std::string&) {},
      [&db](const std::string& container, const std::string& size, const Json::Value& object) {
        // A row that cannot be written is left out; the others still count.
        db.Exec(L"insert into transfromLocal(format, size, param) values(" +
                SqlQuoted(Utf8ToWide(container)) + L"," + SqlQuoted(Utf8ToWide(size)) + L"," +
                SqlQuoted(Utf8ToWide(StyledJsonText(object))) + L");");
      });
  return batch.Commit();
}

bool LoadPresetsFromDb(Json::Value* json, LocalDb& db) {
  if (!db.TableExists(kPresetTableName)) {
    db.Exec(kCreatePresetTableSql);
    return false;
  }
  DbRows rows;
  if (!db.Query(L"select * from transfromLocal", rows) || rows.empty()) return false;
  std::set<std::wstring> formats;
  for (const DbRow& row : rows) {
    if (!row.empty()) formats.insert(row[0]);
  }
  Json::Value loaded(Json::objectValue);
  std::wstring types;
  for (const std::wstring& format : formats) {
    types += (types.empty() ? L"" : L",") + format;
    Json::Value& sizes = loaded[WideToUtf8(format)];
    sizes = Json::Value(Json::objectValue);
    for (const DbRow& row : rows) {
      if (row.size() < 3 || row[0] != format) continue;
      Json::Value param;  // null when the text is no object
      ParseJsonReply(WideToUtf8(row[2]), &param);
      sizes[WideToUtf8(row[1])] = param;
    }
  }
  loaded["container_type"] = WideToUtf8(types);
  *json = loaded;
  return true;
}

const TranscodePreset* FindPreset(const std::wstring& formatKey, const std::wstring& sizeKey) {
  IServerConvert* instance = GetServerConvert();
  if (!instance) return nullptr;
  const auto container = instance->presets.find(formatKey);
  if (container == instance->presets.end()) return nullptr;
  const auto preset = container->second.find(sizeKey);
  return preset == container->second.end() ? nullptr : &preset->second;
}

std::wstring MarkFormatParam(const std::wstring& formatKey) { return L"$f" + formatKey; }
std::wstring MarkSizeParam(const std::wstring& sizeKey) { return L"$u" + sizeKey; }

}  // namespace core
