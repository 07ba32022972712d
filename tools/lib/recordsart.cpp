/*
 * Makes the record tables, texts and pictures for eight tracks. houseSource computes made-up
 * drivers and times and source turns such lines into the text form, while banks draws each track's
 * two picture files from a formula. writeFiles ties these together and puts everything below a
 * root folder. The track number selects names, colours and outline from tables of eight, so these
 * tables must keep the same order.
 */
#include "tools/lib/recordsart.h"

#include <cstdio>

namespace recordsart {

namespace {

constexpr const char* kStems[8] = {"oval", "oz", "last", "nort", "pac", "med", "myst", "mono"};

// Writes one entry in either of two layouts. With field set, the name is padded to 8 characters
// and the numbers follow on the same line; otherwise the name has a line of its own. Longer names
// are cut to 8 in both.
void put(std::string& out, const Line& given) {
  // The reader skips blank lines after an entry, so an empty slot has a
  // name all the same.
  Line l = given;
  if (l.name.empty()) l.name = "-";
  // Three ints of up to 11 characters with separators need 37 bytes, so 48 cannot be cut short.
  char numbers[48];
  std::snprintf(numbers, sizeof numbers, "%d %d %d\n", int(l.car), int(l.time), int(l.style));
  if (l.field) {
    std::string name = l.name.substr(0, 8);
    name.resize(8, ' ');
    out += name + numbers;
  } else {
    out += l.name.substr(0, 8) + "\n" + numbers;
  }
}

// Pads a table to ten entries with empty ones; a longer list is written in full.
void group(std::string& out, const char* heading, const std::vector<Line>& lines) {
  out += heading;
  out += "\n";
  for (const Line& l : lines) put(out, l);
  for (size_t i = lines.size(); i < 10; i++) put(out, Line{});
}

}  // namespace

// The order is fixed: title, a line with 1, the lap record, then the three tables. An empty lap
// still takes up its entry, so the tables stay at the same place.
std::string source(const Line& lap, const std::vector<Line>& two, const std::vector<Line>& four,
                   const std::vector<Line>& other, const std::string& title) {
  std::string out = title + "\n1\nLap record\n";
  put(out, lap);
  group(out, "2 laps", two);
  group(out, "4 laps", four);
  group(out, "Other lengths", other);
  return out;
}

// A number outside 0 to 7 falls back to the first stem instead of reading past the table.
const char* stem(int32_t track) { return kStems[track >= 0 && track < 8 ? track : 0]; }

std::string shippedSource(int32_t track) { return houseSource(track, false); }

std::string houseSource(int32_t track, bool withLapRecord) {
  // The house drivers' times: a lap of about a minute and a half, races
  // near that many laps, a little slower down the table.
  static const char* const kNames[5] = {"Ada", "Bruno", "Carla", "Dmitri", "Elke"};
  // Times count 64 to the second. Track 0 has a lap of 80 seconds, or 5120, and each further track
  // adds 6 seconds.
  const int32_t base = 64 * (80 + 6 * (track % 8));
  const int32_t lapRecord = base - 64 * 3;
  std::vector<Line> two, four, other;
  for (int32_t i = 0; i < 5; i++) {
    // Style 2 goes to the second and fifth driver, 0 to the rest.
    const int32_t car = (track + 3 * i) % 12, style = i % 3 == 1 ? 2 : 0;
    // Each place adds a fixed step, so the lists are already sorted from fastest to slowest. On
    // track 0 the second line of this table is 10240 + 128 + 37 = 10405.
    two.push_back({kNames[i], car, 2 * base + 64 * 2 * i + 37 * i, style});
    // Names and cars are shifted against the first table, so the three are not led by the same
    // driver.
    four.push_back({kNames[(i + 2) % 5], (car + 5) % 12, 4 * base + 64 * 3 * i + 19 * i, style});
    other.push_back({kNames[(i + 4) % 5], (car + 7) % 12, 8 * base + 64 * 5 * i + 11 * i, style});
  }
  // Without a lap record the default line is passed, and put gives it the name "-".
  const Line lap = withLapRecord ? Line{"Korval", track % 12, lapRecord, 0} : Line{};
  return source(lap, two, four, other, std::string(stem(track)) + " records");
}

}  // namespace recordsart

#include <cmath>

#include "tools/lib/fetexts.h"
#include "tools/lib/fileio.h"

namespace recordsart {

// Built once on the first call and then shared, so the reference stays valid until the program
// ends. Each entry gives its six strings as English, German, French, Spanish, Italian, Swedish; a
// new one must keep that order.
const std::vector<Text>& texts() {
  static const std::vector<Text> kTexts = [] {
    std::vector<Text> t = {
        {30, {"Simulation", "Simulation", "Simulation", "Simulación", "Simulazione", "Simulering"}},
        {31, {"Arcade", "Arcade", "Arcade", "Arcade", "Arcade", "Arkad"}},
        {112, {"Other car", "Anderer Wagen", "Autre voiture", "Otro coche", "Altra auto", "Annan bil"}},
        {160, {"km", "km", "km", "km", "km", "km"}},
        {161, {"miles", "Meilen", "miles", "millas", "miglia", "miles"}},
        {162, {"Rating: easy", "Wertung: leicht", "Niveau : facile", "Nivel: fácil", "Livello: facile", "Nivå: lätt"}},
        {163, {"Rating: medium", "Wertung: mittel", "Niveau : moyen", "Nivel: medio", "Livello: medio", "Nivå: medel"}},
        {164, {"Rating: hard", "Wertung: schwer", "Niveau : difficile", "Nivel: difícil", "Livello: difficile", "Nivå: svår"}},
        {165, {"Lap record", "Rundenrekord", "Record du tour", "Récord de vuelta", "Record sul giro", "Varvrekord"}},
        {166, {"Race records", "Rennrekorde", "Records de course", "Récords de carrera", "Record di gara", "Lopprekord"}},
        {167, {"No record yet", "Noch kein Rekord", "Pas encore de record", "Aún sin récord", "Nessun record", "Inget rekord än"}},
        {168, {"The records file is damaged; it was left as it is", "Die Rekorddatei ist beschädigt und blieb unverändert",
               "Fichier des records abîmé, laissé tel quel", "Archivo de récords dañado; no se ha tocado",
               "File dei record danneggiato, lasciato com'è", "Rekordfilen är skadad och lämnades orörd"}},
        {169, {"  ", "  ", "  ", "  ", "  ", "  "}},
        {170, {"No races yet", "Noch keine Rennen", "Pas encore de course", "Aún sin carreras", "Nessuna gara", "Inga lopp än"}},
        {172, {"Track", "Strecke", "Circuit", "Circuito", "Circuito", "Bana"}},
        {173, {"Laps", "Runden", "Tours", "Vueltas", "Giri", "Varv"}},
        {174, {"laps", "Runden", "tours", "vueltas", "giri", "Varv"}},
        {191, {"Track", "Strecke", "Circuit", "Circuito", "Circuito", "Bana"}},
        {192, {"Laps", "Runden", "Tours", "Vueltas", "Giri", "Varv"}},
        {193, {"Car", "Wagen", "Voiture", "Coche", "Auto", "Bil"}},
        {194, {"Measure", "Wert", "Mesure", "Medida", "Misura", "Mått"}},
        {195, {"Back", "Zurück", "Retour", "Volver", "Indietro", "Tillbaka"}},
        {197, {"Best lap", "Beste Runde", "Meilleur tour", "Mejor vuelta", "Giro migliore", "Bästa varv"}},
        {198, {"Race time", "Rennzeit", "Temps de course", "Tiempo de carrera", "Tempo di gara", "Loppets tid"}},
        {199, {"Top speed", "Höchstgeschwindigkeit", "Vitesse max", "Velocidad punta", "Velocità massima", "Toppfart"}},
        {201, {"Time", "Zeit", "Temps", "Tiempo", "Tempo", "Tid"}},
        {202, {"Time", "Zeit", "Temps", "Tiempo", "Tempo", "Tid"}},
        {203, {"Speed", "Tempo", "Vitesse", "Velocidad", "Velocità", "Fart"}},
        {204, {"Races, latest first", "Rennen, neueste zuerst", "Courses, récentes d'abord", "Carreras, recientes primero",
               "Gare, recenti prima", "Lopp, senaste först"}},
        {205, {"km/h", "km/h", "km/h", "km/h", "km/h", "km/h"}},
        {206, {"mph", "mph", "mph", "mph", "mph", "mph"}},
        {696, {"laps", "Runden", "tours", "vueltas", "giri", "Varv"}},
        {755, {"The file could not be written", "Die Datei konnte nicht geschrieben werden", "Écriture du fichier impossible",
               "No se pudo escribir el archivo", "Impossibile scrivere il file", "Filen kunde inte skrivas"}},
        {845, {"Clear this track's records?", "Rekorde dieser Strecke löschen?", "Effacer les records du circuit ?",
               "¿Borrar los récords del circuito?", "Cancellare i record del circuito?", "Rensa banans rekord?"}},
    };
    // The statistics page's items stand in a column on the left, their
    // values under them, the chart to the right.
    for (Text& x : t)
      if (x.id >= 191 && x.id <= 195) {
        x.placed = true;
        x.x = 24;
        // Rows are 44 pixels apart from 96 down: id 191 is at 96, 193 at 184 and 195 at 272.
        x.y = int16_t(96 + 44 * (x.id - 191));
      }
    return t;
  }();
  return kTexts;
}

namespace {

using feart::Canvas;

// The track's outline: a closed curve of its own for each track.
struct Outline {
  // The radius swings around a circle by a sine of strength a and a cosine of strength b. k and m
  // must be whole numbers, or the curve would not meet itself after one turn. a + b stays at 0.40
  // or less, which keeps the radius well above zero.
  float a, b, k, m, phase;
};
constexpr Outline kOutlines[8] = {{0.05f, 0.20f, 2, 4, 0.0f},  {0.22f, 0.10f, 3, 5, 0.7f}, {0.18f, 0.16f, 2, 3, 1.3f},
                                  {0.25f, 0.08f, 4, 2, 0.4f},  {0.15f, 0.18f, 3, 2, 2.1f}, {0.12f, 0.24f, 5, 2, 0.9f},
                                  {0.28f, 0.12f, 2, 5, 1.7f},  {0.20f, 0.20f, 3, 4, 2.6f}};

void drawtrack(Canvas& c, int32_t track, float cx, float cy, float r, float width) {
  const Outline& o = kOutlines[track & 7];
  auto at = [&](float t, float* x, float* y) {
    const float rr = r * (1.0f - o.a * std::sin(o.k * t + o.phase) - o.b * std::cos(o.m * t));
    *x = cx + rr * std::cos(t);
    *y = cy + rr * 0.8f * std::sin(t);
  };
  const int32_t steps = 720;
  // The whole light rim, 2 pixels wider, is drawn before any of the dark road; in a single pass
  // each rim disc would cover road already drawn.
  for (int32_t pass = 0; pass < 2; pass++)
    for (int32_t i = 0; i < steps; i++) {
      float x, y;
      at(6.2831853f * float(i) / steps, &x, &y);
      c.disc(x, y, pass ? width * 0.5f : width * 0.5f + 2.0f, pass ? 0x4A4E58 : 0xE8E8E8);
    }
  // The start line sits at angle 0, the rightmost side, where the road runs roughly up and down,
  // so a flat bar crosses it. It comes last to lie on top.
  float sx, sy;
  at(0, &sx, &sy);
  c.rect(int32_t(sx - width), int32_t(sy - 2), int32_t(2 * width), 4, 0xF4CC28);
}

Canvas background(int32_t track) {
  Canvas c(640, 480);
  const uint32_t tints[8] = {0x14324A, 0x4A3014, 0x4A1A14, 0x143A22, 0x14304A, 0x3A2A14, 0x2A1A4A, 0x2A2A2A};
  c.vgradient(0, 480, 0x0A0E18, tints[track & 7]);
  // Every fourth row is darkened a little, giving faint scan lines over the gradient.
  for (int32_t y = 0; y < 480; y += 4) c.rect(0, y, 640, 1, 0x000000, 40);
  c.rect(24, 86, 592, 2, 0xF4CC28, 200);
  return c;
}

}  // namespace

// Returns two files for a track, the info bank first and the records bank second. Only the low
// three bits of the number count, so 8 gives track 0 again.
std::vector<feart::File> banks(int32_t track) {
  const int32_t t = track & 7;
  // Differs from kStems at track 2, whose files are therefore lrtinfo.qfs and lastrec.qfs.
  static const char* const kInfoStems[8] = {"oval", "oz", "lrt", "nort", "pac", "med", "myst", "mono"};
  std::vector<feart::File> out;
  Canvas picture(200, 170, 0);
  drawtrack(picture, t, 100, 85, 78, 9);

  ShapeFileWriter info;
  info.add(feart::shape565("back", background(t)));
  static const char* const kTitles[7] = {"engl", "germ", "fren", "span", "itly", "ital", "swed"};
  // Seven shape names share six languages: "itly" and "ital" both get the Italian title.
  static const int32_t kTitleLanguage[7] = {0, 1, 2, 3, 4, 4, 5};
  for (int32_t i = 0; i < 7; i++) {
    // The tracks' names stand in the text table from index 64 on, in track order.
    const std::string name = fetexts::table(kTitleLanguage[i])[size_t(64 + t)].text;
    Canvas title(600, 60, 0);
    title.text(name, 8, 6, 40, 1.2f, 0xF4CC28, 2, 0x2A0C00);
    info.add(feart::shape565(kTitles[i], title, 24, 20));
  }
  // The strip of the tracks with this one lit.
  Canvas strip(592, 28, 0);
  // Eight fields of 64 pixels, 72 apart; the last ends at 576, inside the strip's 592.
  for (int32_t k = 0; k < 8; k++) strip.roundrect(8 + 72 * k, 4, 64, 20, 6, k == t ? 0xF4CC28 : 0x3A4252);
  info.add(feart::shape565("sldr", strip, 24, 440));
  info.add(feart::shape565("rec6", picture));
  out.push_back({std::string(kInfoStems[t]) + "info.qfs", info.build()});

  ShapeFileWriter rec;
  Canvas back = background(t);
  rec.add(feart::shape565("back", back));
  // The records page gets its own smaller drawing under the same shape name, "rec6", as the info
  // bank's larger one.
  Canvas small(150, 130, 0);
  drawtrack(small, t, 75, 65, 58, 7);
  rec.add(feart::shape565("rec6", small));
  out.push_back({std::string(stem(t)) + "rec.qfs", rec.build()});
  return out;
}

// Writes three files per track, 24 in all. It stops at the first failure and returns false, with
// error handed to writefilein for the cause; files written before that stay on disk.
bool writeFiles(const std::string& root, std::string* error) {
  const std::string art = root + "/FeData/pc/art", stats = root + "/FeData/pc/stats";
  for (int32_t t = 0; t < 8; t++) {
    for (const feart::File& f : banks(t))
      if (!writefilein(art, f.name, f.bytes, error)) return false;
    // The shipped tables have no lap record, so that entry starts out as the "-" placeholder.
    const std::string src = shippedSource(t);
    if (!writefilein(stats, std::string(stem(t)) + ".ssf", std::vector<uint8_t>(src.begin(), src.end()), error))
      return false;
  }
  return true;
}

}  // namespace recordsart
