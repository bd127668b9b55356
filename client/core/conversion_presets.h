// The conversion presets: what a local conversion to a phone format means in numbers.
//
// A conversion targets a container ("3gp" or "mp4") and a frame size chosen by name ("small",
// "qvga", ...). Behind each pair stands a TranscodePreset: the frame box, the video bit rate
// and frame rate, and the audio settings, all kept as texts (the command builders read them,
// client/media/conversion_commands.h). The process holds one map of them, filled once per run
// of the client by the first GetServerConvert call:
//
//   1. from the conversion server: POST http://<host>/vup/api/get_climbl_convert_list.php?
//      with "json=" and the URL-encoded styled text of the signed object {"version": the
//      installed version number}. <host> is debugon.ini's "converthost" when set, else the
//      upload API host of site.ini. A reply is taken when it parses, its signature verifies,
//      it has every member of ConvertListResponseKeys, "result" is the JSON string "1" and it
//      gives at least one preset; it then replaces the database copy. A reply whose "result"
//      is another value asks for retries by the text "retry" (a count) and "retry_interval"
//      (milliseconds), bounded as conversion_server.h says. A "retry" of "0", or one that is
//      not a decimal text, ends the attempts.
//   2. else from the copy the last taken reply left in the table transfromLocal;
//   3. else from the built-in table (DefaultPresetJson), which is then stored there.
//
// The fetch runs on the user-interface thread (the conversion list asks first, when the main
// window is made): every attempt has the short user-interface time limit of the HTTP client,
// so a silent server costs the window at most four of those limits and three gaps.
//
// The preset JSON (the server's reply, the table's rows and the built-in table alike) is one
// object: "container_type", the container keys joined by ","; one member per container key,
// an object of one member per size key; each size an object of the string members "desc",
// "v_width", "v_height", "v_bitrate", "v_framerate", "a_samplerate", "a_bitrate",
// "a_channels" (a missing member reads as ""). The keys become parts of file names and
// command lines, so only a key of 1 to 16 characters of [A-Za-z0-9_-] is kept, and a size
// whose "a_channels" is not a whole number from 1 to 8 is left out: it goes into FFmpeg's
// options as it stands.
//
// After the first call the map is only read (the user-interface thread, the settings dialog,
// the conversion workers), so it needs no lock.
#pragma once

#include <json/json.h>

#include <map>
#include <string>

#include "client/core/local_db.h"
#include "client/core/net/signing.h"

namespace core {

// One size of one container. All numbers are texts.
struct TranscodePreset {
  std::wstring formatKey;     // container key of its map entry ("3gp")
  std::wstring sizeKey;       // size key of its map entry ("qvga")
  std::wstring desc;          // shown to the user ("320x240")
  std::wstring v_width;       // frame box, pixels
  std::wstring v_height;      //
  std::wstring v_bitrate;     // video kbit/s
  std::wstring v_framerate;   // frames per second
  std::wstring a_samplerate;  // Hz
  std::wstring a_bitrate;     // audio kbit/s
  std::wstring a_channels;    // 1 to 8
};

// Container key -> size key -> preset, both ordered by plain character comparison: the
// built-in sizes list as hvga, qvga, small, vga, wvga and the containers as 3gp, mp4.
using TranscodePresetMap = std::map<std::wstring, std::map<std::wstring, TranscodePreset>>;

// The statement that makes transfromLocal (the blanks and tabs are part of it):
//   format  container key
//   size    size key
//   param   the size's preset object, the JSON library's styled text
extern const wchar_t* const kCreatePresetTableSql;
constexpr const wchar_t* kPresetTableName = L"transfromLocal";

// The members every preset reply must have: "result", "errormsg", "retry", "retry_interval",
// "signature".
constexpr int kConvertListResponseKeyCount = 5;
extern const ResponseKey ConvertListResponseKeys[kConvertListResponseKeyCount];

// The built-in table: "3gp" and "mp4", each with the sizes small (208x176), qvga (320x240),
// hvga (480x320), vga (640x480) and wvga (800x480).
const char* DefaultPresetJson();

// The process's presets. Made by GetServerConvert, never destroyed; tests make their own.
class IServerConvert {
 public:
  // Keeps its copy of the presets in `db` (the process's database unless a test gives one).
  explicit IServerConvert(LocalDb& db = LocalDb::Instance()) : db_(db) {}
  virtual ~IServerConvert() = default;
  IServerConvert(const IServerConvert&) = delete;
  IServerConvert& operator=(const IServerConvert&) = delete;

  // Fills `presets` by the three steps at the top of this file; on the calling thread.
  virtual void Fetch();
  // One request to the conversion server: 0 when its list was taken (parsed and stored); a
  // positive number of further attempts it asks for (at most kMaxConversionRetries), with
  // `retryIntervalMs` set when the reply names a gap; -1 for every failure. Empties
  // `presets` first.
  virtual int RequestPresets(int* retryIntervalMs);
  // What RequestPresets does with the bytes of a reply (as received): the same answers.
  int TakePresetReply(const std::string& body, int* retryIntervalMs);
  // Replaces `presets` with the presets of the JSON (the rules at the top); with `store`, the
  // JSON then replaces the table's rows. Answers whether it gave at least one preset; when it
  // gave none, `presets` is empty and nothing is stored.
  bool ParsePresets(const Json::Value& json, bool store);

  bool fromServer = false;  // the server's list was taken
  TranscodePresetMap presets;

 private:
  LocalDb& db_;
};

// The process's instance, made (and fetched, on the calling thread) by the first call. The
// first call must come before any other thread asks: the conversion list's start-up.
IServerConvert* GetServerConvert();
// Puts `instance` in place of the process's one (null: the next call makes one again) and
// answers the previous one, which the caller then owns (tests).
IServerConvert* SetServerConvertForTesting(IServerConvert* instance);

// Replaces the rows of transfromLocal (made when missing) by one row per kept size of the
// JSON, in one transaction. False when the table cannot be emptied or made, or the
// transaction fails; a size whose row cannot be written is left out.
bool SavePresetsToDb(const Json::Value& json, LocalDb& db = LocalDb::Instance());
// The preset JSON of the table's rows: "container_type" the distinct formats in ascending
// order, joined by ","; each row's param (a null where it does not parse) under its format and
// size. False when the table is missing (it is made then), cannot be read or is empty.
bool LoadPresetsFromDb(Json::Value* json, LocalDb& db = LocalDb::Instance());

// The preset of the process's instance, or null when either key is unknown.
const TranscodePreset* FindPreset(const std::wstring& formatKey, const std::wstring& sizeKey);

// The parameter items of a conversion task: "$f" + the container key and "$u" + the size key,
// joined by "|" ("$f3gp|$uqvga").
std::wstring MarkFormatParam(const std::wstring& formatKey);
std::wstring MarkSizeParam(const std::wstring& sizeKey);

}  // namespace core
