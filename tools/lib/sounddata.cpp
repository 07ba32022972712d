/*
 * Synthesises the game's effects, speech and music and writes them out as a folder tree. Waves
 * from synth go through item, which levels and encodes them, and bank, which packs them in a fixed
 * order; that order is the sound's number inside the bank. musicPiece instead cuts waves into
 * stream blocks and builds a looping stream, a sectioned stream and its map. makeTree and
 * trackFiles gather named files in memory, and writeTree and writeTrackFiles write them, keeping
 * the last track's set for reuse. Seeds come from names, car ids, track numbers or constants, not
 * from a clock.
 */
#include "tools/lib/sounddata.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <system_error>

#include "game/pc/soundnames.h"
#include "tools/lib/adpcmencoder.h"
#include "tools/lib/bigwriter.h"
#include "tools/lib/fileio.h"
#include "tools/lib/showcaseart.h"
#include "tools/lib/sndstreamwriter.h"
#include "tools/lib/soundbankwriter.h"

namespace sounddata {

using synth::Wave;

namespace {

constexpr int32_t kRate = synth::kRate;

// How a sample plays: looped or once, its priority against other sounds
// for the voices, its reverb send, and whether it is stored 4-bit.
struct Play {
  bool loop = false;
  int32_t priority = 40;
  int32_t reverb = 40;
  // False stores plain 16-bit samples. That takes more room but lets a loop keep any length, since
  // it need not end on a 28-sample block.
  bool adpcm = true;
  int32_t bend = kBendSemitones;
};

// A "PT" item of one sample. A looped 4-bit sample is cut to whole blocks
// so its loop starts and ends on one.
SndPtItem item(Wave w, double peakLevel, const Play& p) {
  // Levelling comes before the conversion to 16 bits, so the samples are made at their final
  // loudness.
  synth::normalise(w, peakLevel);
  std::vector<int16_t> s = synth::pcm(w);
  // 6000 samples are cut to 5992, which is 214 blocks of 28. A loop shorter than one block becomes
  // empty and is caught by the next line.
  if (p.adpcm && p.loop) s.resize(s.size() / 28 * 28);
  // One block of silence keeps the frame count above zero, so frames - 1 stays a valid last frame
  // for a loop.
  if (s.empty()) s.assign(28, 0);
  const int32_t frames = static_cast<int32_t>(s.size());
  const std::vector<uint8_t> data =
      p.adpcm ? encodeadpcm(s.data(), s.size(), 1) : pcm16bytes(s);
  // Tags before samples() carry how the note is played, those after it describe the sample. The
  // size field is switched on for these items.
  SndTagWriter t(true);
  t.tag(0, 1, 1).tag(6, p.priority, 1).tag(10, p.bend, 1).tag(19, p.reverb, 1);
  // A loop runs from frame 0 to frames - 1, the last frame included; a sound played once has -1 in
  // both places. The codec value must match how data was encoded above: 7 for 4-bit, 0 for 16-bit.
  t.samples()
      .tag(0x81, 16, 1)
      .tag(0x82, 1, 1)
      .tag(0x83, p.adpcm ? 7 : 0, 1)
      .tag(0x84, kRate, 4)
      .tag(0x85, frames, 4)
      .tag(0x86, p.loop ? 0 : -1, 4)
      .tag(0x87, p.loop ? frames - 1 : -1, 4)
      .tag(0x91, 80, 1)
      .sampledata(data);
  t.end();
  return t.finish();
}

// Takes the default version 2 spec, so the table has one entry per item, empty ones included.
std::vector<uint8_t> bank(std::vector<SndBankItem> items) {
  SndBankSpec spec;
  spec.items = std::move(items);
  return writesoundbank(spec);
}

// Seeds by name, so a file's sound does not depend on what else is made.
uint32_t seedOf(const std::string& s) {
  // A 32-bit FNV-1a hash of the bytes. A result of 0 is replaced by 1, so a seed is never zero.
  uint32_t h = 2166136261u;
  for (char c : s) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
  return h ? h : 1;
}

// A car id standing for each vehicle bank.
const int32_t kVehicles[] = {43, 40, 18, 20, 16};

// Spoken words by language: the count-down is beeped, the rest said.
struct Words {
  // The words are spelled by sound, with apostrophes between parts, and go to synth::speak as they
  // stand.
  const char* lastLap;
  const char* ownBest;
  const char* fastest;
  // voiceBank stores the two cheers as its items 0 and 1.
  const char* cheer[2];
  // The language's base pitch, which voiceBank and speechArchive scale further.
  double pitch;
};
const Words kWords[5] = {
    {"laast'laap", "gud'laap", "faastest'laap", {"jeee'haa", "lidi'nau"}, 118},
    {"letste'runde", "guute'runde", "beste'runde", {"jaa'wool", "fuurung"}, 112},
    {"dernie'tur", "bon'tur", "merjer'tur", {"wiii'wii", "entete"}, 124},
    {"ultima'wuelta", "buena'wuelta", "mehor'wuelta", {"olee'olee", "primero"}, 128},
    {"ultimo'giiro", "bwon'giiro", "migljore'giiro", {"eviva'aa", "primo"}, 126},
};

void writeFile(const std::string& folder, const std::string& name, const std::vector<uint8_t>& bytes,
               std::string* error, bool* ok) {
  // After the first failure later files are skipped, so *error keeps naming the file that failed
  // first.
  if (!*ok) return;
  // A folder that cannot be made is not reported here; the write below then fails and gives the
  // reason.
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const std::string path = (std::filesystem::path(folder) / name).string();
  if (!writefile(path.c_str(), bytes)) {
    if (error) *error = "cannot write " + path;
    *ok = false;
  }
}

}  // namespace

// ---- Engines --------------------------------------------------------------------------

synth::EngineVoice engineVoice(int32_t carId) {
  // One line of the tables below, copied field by field into the voice.
  struct Row {
    double fire, bright, rough, odd, whine, whineLevel;
  };
  static const Row kCars[15] = {
      {470, 1.30, 0.15, 0.0, 0, 0},        {330, 1.20, 0.12, 0.0, 0, 0},    {260, 1.00, 0.20, 0.0, 0, 0},
      {240, 1.05, 0.22, 0.0, 0, 0},        {400, 1.20, 0.15, 0.0, 2800, 0.08}, {150, 0.85, 0.35, 0.0, 0, 0},
      {230, 1.00, 0.20, 0.0, 3200, 0.06}, {300, 1.10, 0.15, 0.0, 0, 0},    {190, 0.90, 0.30, 0.0, 0, 0},
      {320, 1.20, 0.14, 0.0, 0, 0},        {250, 1.00, 0.20, 0.0, 0, 0},    {220, 1.05, 0.25, 0.2, 0, 0},
      {140, 0.80, 0.40, 0.0, 0, 0},        {170, 0.85, 0.35, 0.0, 0, 0},    {420, 1.30, 0.05, 0.0, 3800, 0.20}};
  Row r;
  // The order of tests matters: 43 would also pass carId >= 40, so it is asked first. Ids that
  // match no test get the saloon.
  if (carId >= 0 && carId < 15) r = kCars[carId];
  else if (carId == 43) r = {62, 0.9, 0.6, 0.0, 0, 0};              // a beast's growl
  else if (carId >= 40) r = {110, 0.9, 0.5, 0.3, 0, 0};             // a rattling hauler
  else if (carId == 18 || carId == 29 || carId == 36) r = {180, 1.0, 0.4, 0.8, 0, 0};  // a two-stroke
  else if (carId == 20 || carId == 21 || carId == 31 || carId == 33 || carId == 37) r = {85, 0.85, 0.45, 0.0, 0, 0};
  else r = {130, 0.8, 0.1, 0.0, 0, 0};  // a smooth saloon
  synth::EngineVoice v;
  v.fire = r.fire;
  v.bright = r.bright;
  v.rough = r.rough;
  v.odd = r.odd;
  v.whine = r.whine;
  v.whineLevel = r.whineLevel;
  // Adding 1 keeps car 0 from getting a zero seed, and the large odd factor spreads neighbouring
  // ids far apart.
  v.seed = static_cast<uint32_t>(carId + 1) * 2654435761u;
  // The frame count is dropped; the call is made for the fire value passed by address. engineBank
  // asks for the same 0.25 when it wants the frames, so change both together.
  synth::loopFrames(0.25, &v.fire);
  return v;
}

// Follows the same steps as engineVoice, with fixed values and a fixed seed, for the one traffic
// loop in the general bank.
synth::EngineVoice trafficVoice() {
  synth::EngineVoice v;
  v.fire = 125;
  v.bright = 0.9;
  v.rough = 0.25;
  v.seed = 77;
  synth::loopFrames(0.25, &v.fire);
  return v;
}

// Only 'o' changes the result: it gives two items, engine and horn. Any other set gives four: two
// engine loops, the gear change and the horn.
std::vector<uint8_t> engineBank(int32_t carId, char set) {
  const synth::EngineVoice v = engineVoice(carId);
  const int32_t frames = synth::loopFrames(0.25, nullptr);
  // The engines stay 16-bit: their pitch is what a player hears most.
  Play engine;
  engine.loop = true;
  engine.priority = 60;
  engine.adpcm = false;
  Play horn;
  horn.loop = true;
  horn.priority = 50;
  // Ids from 16 up get the lower horn pair, 260 and 330 against 420 and 525, and a larger last
  // argument to hornLoop.
  double h1 = carId >= 16 ? 260 : 420, h2 = carId >= 16 ? 330 : 525;
  // Both tones are passed through loopFrames with the same 0.2, and the frame count from the first
  // call serves the mixed horn.
  const int32_t hornFrames = synth::loopFrames(0.2, &h1);
  synth::loopFrames(0.2, &h2);
  const Wave hornWave = synth::hornLoop(h1, h2, hornFrames, carId >= 16 ? 0.5 : 0.2);
  if (set == 'o') {
    // The two loops that the other sets store apart are mixed into one here. They share voice and
    // frame count, so they line up from the first sample.
    Wave mid = synth::engineLoop(v, true, frames);
    synth::add(mid, synth::engineLoop(v, false, frames), 1.0, 0);
    return bank({item(mid, 0.45, engine), item(hornWave, 0.4, horn)});
  }
  Play gear;
  gear.priority = 45;
  // The second loop is levelled a little lower than the first, 0.38 against 0.45.
  return bank({item(synth::engineLoop(v, true, frames), 0.45, engine),
               item(synth::engineLoop(v, false, frames), 0.38, engine), item(synth::gearClunk(v.seed), 0.45, gear),
               item(hornWave, 0.4, horn)});
}

// ---- The general bank --------------------------------------------------------------------

std::vector<uint8_t> generalBank() {
  // The index is the sound's number, so gaps are left on purpose: 18 entries are filled, and the
  // rest stay empty and get a zero offset in the bank. Adding a sound means filling a free index,
  // not appending or shifting.
  std::vector<SndBankItem> items(45);
  Play loop;
  loop.loop = true;
  loop.priority = 55;
  // Copies the loop settings but keeps 16-bit samples; traffic below starts from this copy and
  // lowers the priority.
  Play road = loop;
  road.adpcm = false;
  items[0] = item(synth::roadLoop(synth::loopFrames(0.5, nullptr), 11), 0.35, road);
  Play traffic = road;
  traffic.priority = 45;
  items[1] = item(synth::engineLoop(trafficVoice(), true, synth::loopFrames(0.25, nullptr)), 0.45, traffic);
  Play beep;
  beep.priority = 80;
  beep.reverb = 0;
  items[5] = item(synth::beeps(880, 2, 0.09, 0.07), 0.5, beep);
  Play horn = loop;
  horn.priority = 50;
  double a = 300, b = 375, c = 220;
  const int32_t hf = synth::loopFrames(0.2, &a);
  synth::loopFrames(0.2, &b);
  synth::loopFrames(0.2, &c);
  items[10] = item(synth::hornLoop(a, b, hf, 0.3), 0.5, horn);
  // The second tone is worked out from c after loopFrames has had it, so the ratio of 1.5 holds
  // for whatever value c has by then.
  items[11] = item(synth::hornLoop(c, c * 1.5, hf, 0.8), 0.5, horn);
  // Impacts play once, with more reverb than the default and a priority above the loops, 70
  // against 55 or less.
  Play hit;
  hit.priority = 70;
  hit.reverb = 60;
  items[29] = item(synth::tick(29), 0.6, hit);
  items[30] = item(synth::crash(0.45, 0.3, 0.4, 0.2, 30), 0.7, hit);
  items[31] = item(synth::thud(60, 0.4, 31), 0.7, hit);
  items[32] = item(synth::crash(0.7, 0.6, 0.9, 0.3, 32), 0.7, hit);
  items[33] = item(synth::crash(1.1, 1.0, 0.7, 0.8, 33), 0.75, hit);
  items[34] = item(synth::crash(0.55, 0.5, 0.5, 0.3, 34), 0.7, hit);
  items[35] = item(synth::crash(0.6, 0.1, 0.1, 1.0, 35), 0.5, hit);
  items[37] = item(synth::crash(0.5, 0.7, 0.2, 0.1, 37), 0.7, hit);
  // The scrapes and squeals share these settings, and bend replaces the default range with 7.
  Play slide = loop;
  slide.priority = 50;
  slide.bend = 7;
  const int32_t sf = synth::loopFrames(0.5, nullptr);
  items[40] = item(synth::scrapeLoop(1800, 0.8, sf, 40), 0.5, slide);
  items[41] = item(synth::scrapeLoop(700, 1.0, sf, 41), 0.5, slide);
  items[42] = item(synth::squealLoop(1100, 0.15, sf, 42), 0.45, slide);
  items[43] = item(synth::squealLoop(800, 0.4, sf, 43), 0.45, slide);
  items[44] = item(synth::scrapeLoop(350, 0.5, sf, 44), 0.5, slide);
  return bank(std::move(items));
}

// ---- Voices ---------------------------------------------------------------------------------

std::vector<uint8_t> countdownBank(int32_t language) {
  (void)language;  // the start lights beep the same in every language
  Play cue;
  cue.priority = 90;
  cue.reverb = 0;
  // Three equal short beeps and then a longer one at the start pitch, stored in the order they are
  // heard.
  return bank({item(synth::beep(kCountHz, 0.22), 0.3, cue), item(synth::beep(kCountHz, 0.22), 0.3, cue),
               item(synth::beep(kCountHz, 0.22), 0.3, cue), item(synth::beep(kStartHz, 0.6), 0.3, cue)});
}

std::vector<uint8_t> speechBank(int32_t language) {
  // A language outside 0..4 uses entry 0, and the seed below makes the same choice so that words
  // and seed agree.
  const Words& w = kWords[language >= 0 && language < 5 ? language : 0];
  Play say;
  say.priority = 85;
  say.reverb = 0;
  const uint32_t seed = seedOf(Audio_kLanguageStems[language >= 0 && language < 5 ? language : 0]);
  // Item 0 is the last lap, 1 the player's own best, 2 the fastest. Neighbouring seeds keep the
  // three from sharing one random sequence start.
  return bank({item(synth::speak(w.lastLap, w.pitch, 1.0, seed), 0.45, say),
               item(synth::speak(w.ownBest, w.pitch, 1.0, seed + 1), 0.45, say),
               item(synth::speak(w.fastest, w.pitch, 1.0, seed + 2), 0.45, say)});
}

std::vector<uint8_t> voiceBank(int32_t carId, int32_t language) {
  const Words& w = kWords[language >= 0 && language < 5 ? language : 0];
  Play say;
  say.priority = 85;
  say.reverb = 0;
  // The drivers come in four voices.
  const int32_t who = carId % 4;
  // The factor is 0.86, 0.94, 1.02 or 1.10. Car 6 has who = 2, so in language 0 it speaks at 118 *
  // 1.02 = 120.36.
  const double pitch = w.pitch * (0.86 + 0.08 * who);
  // Built from the voice and the language, not the car, so cars 2 and 6 get identical banks in one
  // language.
  const uint32_t seed = static_cast<uint32_t>(who * 31 + language + 5);
  return bank({item(synth::speak(w.cheer[0], pitch, 1.1, seed), 0.45, say),
               item(synth::speak(w.cheer[1], pitch, 1.1, seed + 1), 0.45, say)});
}

// Names and phrases are matched by position: speechArchive says kPhrases[i] under the i-th name.
// Both lists have 17 entries and must grow together.
std::vector<std::string> speechClipNames() {
  return {"c00", "c01", "c02", "c03", "c04", "c05", "c06", "c07", "c08", "c09", "c10", "c11", "s10", "s11", "s12", "t10", "t11"};
}

std::vector<uint8_t> speechArchive(int32_t language) {
  const int32_t l = language >= 0 && language < 5 ? language : 0;
  // Short phrases a menu says, in the language's voice.
  // c03..c11: a new race record, a top-ten time and a new lap record, each
  // said to nobody in particular, then to player one and player two.
  static const char* const kPhrases[] = {"welkom",
                                         "tSuuz'jor'kaar",
                                         "tSuuz'trak",
                                         "nuu'rees'rekord",
                                         "pleier'wan'nuu'rees'rekord",
                                         "pleier'tuu'nuu'rees'rekord",
                                         "top'ten'taim",
                                         "pleier'wan'top'ten'taim",
                                         "pleier'tuu'top'ten'taim",
                                         "nuu'lap'rekord",
                                         "pleier'wan'nuu'lap'rekord",
                                         "pleier'tuu'nuu'lap'rekord",
                                         "wan",
                                         "tuu",
                                         "friii",
                                         "bestim",
                                         "nuu'rekord"};
  std::vector<BigEntry> entries;
  const std::vector<std::string> names = speechClipNames();
  Play say;
  say.priority = 85;
  say.reverb = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    // The seed adds the language to the name's hash, so one clip differs between languages even
    // though the phrase text is shared. Each clip is wrapped as a bank of a single item.
    const Wave w = synth::speak(kPhrases[i], kWords[l].pitch * 1.05, 1.0, seedOf(names[i]) + static_cast<uint32_t>(l));
    entries.push_back({names[i], bank({item(w, 0.45, say)})});
  }
  // The car screens' clips: each car's showcase and history.
  for (const showcaseart::Clip& c : showcaseart::clips()) {
    // These names come from showcaseart, so a clip added there reaches the archive without a
    // change here.
    const Wave w = synth::speak(c.phrase, kWords[l].pitch * 1.05, 1.0, seedOf(c.name) + static_cast<uint32_t>(l));
    entries.push_back({c.name, bank({item(w, 0.45, say)})});
  }
  // The tournament standings' clips: first, second and third place, for
  // one player and for split screen's players one and two.
  static const char* const kStandings[9][2] = {
      {"c12", "juu'aar'liiding"}, {"c13", "pleijer'wan'liidz"}, {"c14", "pleijer'tuu'liidz"},
      {"c15", "juu'aar'sekond"},  {"c16", "pleijer'wan'sekond"}, {"c17", "pleijer'tuu'sekond"},
      {"c18", "juu'aar'terd"},    {"c19", "pleijer'wan'terd"},   {"c20", "pleijer'tuu'terd"}};
  // Column 0 is the clip's name in the archive, column 1 the phrase.
  for (const auto& c : kStandings) {
    const Wave w = synth::speak(c[1], kWords[l].pitch * 1.05, 1.0, seedOf(c[0]) + static_cast<uint32_t>(l));
    entries.push_back({c[0], bank({item(w, 0.45, say)})});
  }
  std::vector<uint8_t> out;
  std::string why;
  buildbigfile(BigForm::bigf, entries, &out, &why);
  return out;
}

// ---- Surroundings ----------------------------------------------------------------------

std::vector<uint8_t> ambienceBank(int32_t track) {
  // Tracks are 97 seeds apart and a bank uses s to s + 6, so two tracks do not share a seed.
  const uint32_t s = static_cast<uint32_t>(track * 97 + 13);
  Play once;
  once.priority = 20;
  once.reverb = 50;
  // Starts from the one-shot settings, so loops and single sounds keep the same low priority and
  // reverb.
  Play loop = once;
  loop.loop = true;
  const int32_t lf = synth::loopFrames(2.0, nullptr);
  // Seven items in fixed places: 0 and 4 are wind loops, the others play once. The first wind
  // rises with the track number, 400 for track 0 and 580 for track 3.
  return bank({item(synth::windLoop(400 + 60 * track, lf, s), 0.4, loop),
               item(synth::bark(330 + 20 * track, s + 1), 0.5, once), item(synth::crowd(1.6, s + 2), 0.5, once),
               item(synth::birds(1.2, s + 3), 0.45, once), item(synth::windLoop(900, lf, s + 4), 0.4, loop),
               item(synth::splash(s + 5), 0.55, once), item(synth::splash(s + 6), 0.55, once)});
}

std::vector<uint8_t> rainBank() {
  // Drops and rain have no reverb and a priority of 25. The four drops differ in pitch and seed,
  // and the steady rain follows as item 4.
  Play drop;
  drop.priority = 25;
  drop.reverb = 0;
  Play loop = drop;
  loop.loop = true;
  return bank({item(synth::drop(1500, 1), 0.4, drop), item(synth::drop(1900, 2), 0.4, drop),
               item(synth::drop(1200, 3), 0.4, drop), item(synth::drop(2300, 4), 0.4, drop),
               item(synth::rainLoop(synth::loopFrames(1.0, nullptr), 5), 0.25, loop)});
}

std::vector<uint8_t> frontEndBank() {
  Play ui;
  ui.priority = 70;
  ui.reverb = 0;
  // Three chimes are mixed into one wave, the upper two a little softer, and stored as item 4.
  Wave start = synth::chime(523.25, 0.8);
  synth::add(start, synth::chime(659.25, 0.8), 0.8, 0);
  synth::add(start, synth::chime(783.99, 0.8), 0.7, 0);
  // Item order is again the sound's number; the second tick, item 5, has its own seed and a lower
  // level than the first.
  return bank({item(synth::tick(5), 0.4, ui), item(synth::beep(990, 0.07), 0.4, ui),
               item(synth::beep(560, 0.07), 0.4, ui), item(synth::beeps(220, 2, 0.08, 0.04), 0.4, ui),
               item(start, 0.5, ui), item(synth::tick(6), 0.3, ui), item(synth::whoosh(0.35, true, 7), 0.4, ui),
               item(synth::chime(880, 1.0), 0.45, ui)});
}

// ---- Music ------------------------------------------------------------------------------------

MusicFiles musicPiece(const std::string& name) {
  synth::MusicStyle st;
  // The style is read from the name: a name containing "tec" makes a tech piece, which is faster
  // and always minor. Renaming a piece therefore changes its sound, through the seed below as
  // well.
  st.tech = name.find("tech") != std::string::npos || name.find("tec") != std::string::npos;
  st.bpm = st.tech ? 132 : 116;
  st.seed = seedOf(name);
  static const double kRoots[] = {98.0, 110.0, 116.54, 130.81, 146.83};
  st.root = kRoots[st.seed % 5];
  // Other pieces are minor unless the seed divides by 3.
  st.minor = st.tech || st.seed % 3 != 0;
  // Sections: intro, ending, then calm / driving / full, variant A and B.
  struct Part {
    int32_t level, variant, kind, bars;
  };
  // Positions matter: byLevel and the event rows rely on 2 to 4 being variant A and 5 to 7 variant
  // B, each in the order calm, driving, full.
  const Part parts[8] = {{0, 0, 1, 2}, {0, 0, 2, 2}, {0, 0, 0, 2}, {1, 0, 0, 2},
                         {2, 0, 0, 2}, {0, 1, 0, 2}, {1, 1, 0, 2}, {2, 1, 0, 2}};
  std::vector<Wave> waves;
  // The loudest peak over the eight sections sets the gain. It stays 0 for pure silence, which the
  // scaling below checks before dividing.
  double top = 0;
  for (const Part& p : parts) {
    waves.push_back(synth::musicSection(st, p.level, p.variant, p.kind, p.bars));
    top = std::max(top, synth::peak(waves.back()));
  }
  // One gain for the whole piece, so its sections keep their balance.
  for (Wave& w : waves) synth::scale(w, top > 0 ? 0.6 / top : 1.0);
  // The stream header: a note that plays the stream (play mode 2), 4-bit.
  SndTagWriter head;
  head.tag(0, 2, 1).tag(6, 90, 1).samples().tag(0x81, 16, 1).tag(0x82, 1, 1).tag(0x83, 7, 1).tag(0x84, kRate, 4).end();
  const std::vector<uint8_t> header = head.finish().bytes;
  // Each section's stream blocks, encoded once: a block carries the
  // decoder's history before it, so blocks can follow each other in any
  // order (the plain stream reuses the sections').
  std::vector<std::vector<std::pair<uint32_t, std::vector<uint8_t>>>> encoded;
  for (const Wave& w : waves) {
    const std::vector<int16_t> s = synth::pcm(w);
    // The history starts fresh for each section and is carried from block to block within it.
    AdpcmHistory hist;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> out;
    // Cuts the section into blocks of kStreamBlockFrames; the last one holds whatever is left and
    // records its own frame count.
    for (size_t at = 0; at < s.size(); at += kStreamBlockFrames) {
      const size_t frames = std::min<size_t>(kStreamBlockFrames, s.size() - at);
      out.emplace_back(static_cast<uint32_t>(frames), adpcmstreambuffer(s.data() + at, frames, 1, &hist));
    }
    encoded.push_back(std::move(out));
  }
  // Writes one count chunk and then the blocks of the listed sections, so the total has to be
  // added up before any data goes out.
  auto blocks = [&](SndStreamWriter& out, std::initializer_list<int32_t> sections) {
    uint32_t n = 0;
    for (int32_t i : sections) n += static_cast<uint32_t>(encoded[static_cast<size_t>(i)].size());
    out.count(n);
    for (int32_t i : sections)
      for (const auto& [frames, bytes] : encoded[static_cast<size_t>(i)]) out.data(frames, bytes);
  };
  MusicFiles f;
  SndStreamWriter mus;
  MusicMapSpec map;
  map.start = 0;
  map.events = 8;
  // The level picks calm (0..39), driving (40..79) or full (80..127); a
  // section moves on to the other variant of its level.
  auto byLevel = [](int32_t variant) {
    // Variant 0 starts at section 2 and variant 1 at section 5; the level adds 0, 1 or 2.
    const uint8_t base = static_cast<uint8_t>(variant ? 5 : 2);
    return std::vector<MusicBranch>{{0, 39, base}, {40, 79, static_cast<uint8_t>(base + 1)},
                                    {80, 127, static_cast<uint8_t>(base + 2)}};
  };
  for (size_t i = 0; i < waves.size(); ++i) {
    MusicSectionSpec sec;
    // Must be taken before the header is written, since a section begins at its own header chunk.
    sec.offset = static_cast<uint32_t>(mus.offset());
    mus.header(header);
    blocks(mus, {static_cast<int32_t>(i)});
    mus.end();
    if (i == 0) {
      // The intro shares event row 3 with the ending and leads into variant A.
      sec.row = 3;
      sec.branches = byLevel(0);
    } else if (i == 1) {
      sec.row = 3;  // the ending has nowhere to go
    } else {
      // Sections 2 to 4 and 5 to 7 both map to rows 0 to 2, so the two variants of a level react
      // to events alike.
      sec.row = static_cast<uint8_t>((i - 2) % 3);
      // Sections 2 to 4 move on to variant B and 5 to 7 back to A. From section 3, level 90 leads
      // to 7; from section 7, level 20 leads to 2.
      sec.branches = byLevel(i < 5 ? 1 : 0);
    }
    map.sections.push_back(sec);
  }
  // Events by row (calm, driving, full, intro/ending): 0 back to the intro,
  // 1 the ending, 2..7 the track's sections alternate the variants.
  for (int32_t row = 0; row < 4; ++row) {
    std::vector<uint8_t> r(8);
    r[0] = 0;
    r[1] = 1;
    // Even events pick variant A and odd ones B. Row 1 becomes 0, 1, 3, 6, 3, 6, 3, 6, and row 3
    // uses the calm sections 2 and 5.
    for (int32_t e = 2; e < 8; ++e) r[static_cast<size_t>(e)] = static_cast<uint8_t>((e % 2 ? 5 : 2) + (row < 3 ? row : 0));
    map.eventrows.push_back(r);
  }
  f.mus = mus.bytes();
  f.map = writemusicmap(map);
  // The plain stream: intro, then calm, driving and full, looping back to
  // the calm part.
  SndStreamWriter asf;
  asf.header(header);
  blocks(asf, {0});
  // Taken between the two groups, so the loop returns to the second count chunk and skips header
  // and intro.
  const size_t loopAt = asf.offset();
  // Section 6 is driving in variant B, which leads from the full part back towards the calm one.
  blocks(asf, {2, 3, 4, 6});
  asf.loop(static_cast<uint32_t>(loopAt));
  asf.end();
  f.asf = asf.bytes();
  return f;
}

// ---- The tree ------------------------------------------------------------------------------------

namespace {

// A finished file held in memory until writeMade puts it under the root.
struct OutFile {
  std::string folder, name;  // folder relative to the root
  std::vector<uint8_t> bytes;
};

// A track's ambience and its rock and tech pieces.
std::vector<OutFile> trackFiles(int32_t track) {
  std::vector<OutFile> files;
  char name[32];
  std::snprintf(name, sizeof name, "tramb%02d.bnk", int(track));
  files.push_back({kEffectsFolder, name, ambienceBank(track)});
  // Just tracks 0 to 8 have music names; any other number gets its ambience bank and nothing more.
  if (track < 0 || track >= 9) return files;
  // The names come in two runs of nine, so track + 9 is the same track's second piece. With .mus,
  // .map and .asf for both, a track yields seven files.
  for (const char* p : {Audio_kMusicNames[track], Audio_kMusicNames[track + 9]}) {
    const MusicFiles f = musicPiece(p);
    files.push_back({kMusicFolder, std::string(p) + ".mus", f.mus});
    files.push_back({kMusicFolder, std::string(p) + ".map", f.map});
    files.push_back({kMusicFolder, std::string(p) + ".asf", f.asf});
  }
  return files;
}

std::vector<OutFile> makeTree(int32_t track) {
  std::vector<OutFile> files;
  const std::string sfx = kEffectsFolder, music = kMusicFolder;
  auto put = [&](const std::string& folder, const std::string& name, const std::vector<uint8_t>& bytes) {
    files.push_back({folder, name, bytes});
  };
  // Columns 0, 1 and 2 of the bank names are the plain, 'o' and 's' sets. Columns 0 and 2 receive
  // the same sounds under different names.
  for (int32_t id = 0; id < 15; ++id) {
    put(sfx, std::string(Audio_kCarBanks[id][0]) + ".bnk", engineBank(id, 0));
    put(sfx, std::string(Audio_kCarBanks[id][2]) + ".bnk", engineBank(id, 's'));
    put(sfx, std::string(Audio_kCarBanks[id][1]) + ".bnk", engineBank(id, 'o'));
  }
  // Vehicles have no 'o' bank; their 's' file is the plain name with an "s" in front.
  for (int32_t id : kVehicles) {
    put(sfx, std::string(Audio_VehicleBank(id)) + ".bnk", engineBank(id, 0));
    put(sfx, std::string("s") + Audio_VehicleBank(id) + ".bnk", engineBank(id, 's'));
  }
  for (int32_t l = 0; l < 5; ++l) {
    put(sfx, std::string("cnt") + Audio_kLanguageStems[l] + ".bnk", countdownBank(l));
    put(sfx, std::string("spch") + Audio_kLanguageStems[l] + ".bnk", speechBank(l));
    // Stops at 12, the first bonus car, whose bank name stands for the other two as well.
    for (int32_t id = 0; id < 13; ++id) {
      // The three bonus cars share one voice bank.
      const std::string name = std::string(Audio_kCarBanks[id][3]) + Audio_kLanguageLetters[l];
      put(sfx, name + ".bnk", voiceBank(id, l));
    }
  }
  put(sfx, "Gen.bnk", generalBank());
  put(sfx, "rain.bnk", rainBank());
  put(sfx, "fesfx.bnk", frontEndBank());
  // The front end's pieces, then the track's ambience and race pieces.
  for (const char* p : {"show", "show2"}) {
    const MusicFiles f = musicPiece(p);
    put(music, std::string(p) + ".mus", f.mus);
    put(music, std::string(p) + ".map", f.map);
    put(music, std::string(p) + ".asf", f.asf);
  }
  // The list is a temporary, so its files can be moved out instead of copied.
  for (OutFile& f : trackFiles(track)) files.push_back(std::move(f));
  for (int32_t l = 0; l < 5; ++l)
    put(std::string(kSpeechFolder) + "/" + Audio_kLanguageNames[l], std::string(Audio_kLanguageNames[l]) + ".viv",
        speechArchive(l));
  return files;
}

// Made once a process for the last track asked: a tree built again (as
// tests do) writes the same bytes.
struct Made {
  // The track the files belong to; -1 together with an empty list means nothing has been made yet.
  int32_t track = -1;
  std::vector<OutFile> files;
};

bool writeMade(const std::string& root, int32_t track, Made& made, std::vector<OutFile> (*make)(int32_t),
               std::string* error) {
  // The empty test covers a first call with track -1, which would otherwise match the initial
  // value and write nothing. Only the track is compared, not make, so one Made must stay with one
  // make function.
  if (made.track != track || made.files.empty()) {
    made.files = make(track);
    made.track = track;
  }
  bool ok = true;
  for (const OutFile& f : made.files)
    writeFile((std::filesystem::path(root) / f.folder).string(), f.name, f.bytes, error, &ok);
  return ok;
}

}  // namespace

bool writeTree(const std::string& root, int32_t track, std::string* error) {
  // Separate from the Made in writeTrackFiles: both are keyed by track alone, and a shared one
  // could hand a full tree to a caller wanting track files.
  static Made made;
  return writeMade(root, track, made, makeTree, error);
}

bool writeTrackFiles(const std::string& root, int32_t track, std::string* error) {
  static Made made;
  return writeMade(root, track, made, trackFiles, error);
}

}  // namespace sounddata
