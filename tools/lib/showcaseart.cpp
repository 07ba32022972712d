/*
 * Makes the car showcase's data from code: picture banks, history banks, turntable movies, page
 * texts and a list of clips. Pictures are drawn on a Canvas, turned into shapes, collected by a
 * ShapeFileWriter and packed; movie frames go to the encoder as plain pixels instead. One car
 * index runs through the paints, the specs, the clip names and Carsel_kCarTable, so their orders
 * must agree. The texts are gathered first and then given their places by id, on coordinates that
 * have to fit the frames drawn into the pictures.
 */
#include "tools/lib/showcaseart.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "tools/lib/fileio.h"
#include "tools/lib/movieencoder.h"
#include "tools/lib/shapewriter.h"
#include "tools/lib/slides.h"
#include "tools/lib/turntable.h"

namespace showcaseart {

// One opaque colour for each car, as 0xAARRGGBB. It paints the car model and also tints the
// showroom, the page panels and the movie's hall, so a change here shows in all of them.
const uint32_t kPaint[kCars] = {0xFFD8D8D0u, 0xFFD02020u, 0xFFE0C020u, 0xFF2050C0u, 0xFF6030A0u, 0xFF30A040u,
                                0xFF205030u, 0xFFE07020u, 0xFF404048u, 0xFF8040C0u, 0xFFE05020u, 0xFF2090D0u};

// The shape names of the history titles. historyBank pairs them by index with its words, so the
// order is English, German, French, Spanish, Italian, Swedish in both lists.
const char* const kTitleNames[6] = {"engl", "germ", "fren", "span", "itly", "swed"};

namespace {

using slides::packed;
using slides::shapeOf;

// A shape drawn colour-keyed: transparent pixels 0, black just above it.
ShapeDesc keyedOf(const char* name, const Canvas& c, int32_t x = 0, int32_t y = 0) {
  // shapeOf supplies the header fields and the name; its pixels are thrown away and written again
  // below, because the key colour needs its own conversion.
  ShapeDesc d = shapeOf(name, c, x, y);
  d.pixels.clear();
  // The ground colour passed here is one that can be told from opaque black, 0xFF000000, so the
  // loop can recognise see-through pixels by comparing with the same value.
  for (uint32_t p : c.rgb(0x01000000u)) {
    // Packs 8-bit channels into 5, 6 and 5 bits by dropping the low ones: 0xD02020 becomes 0xD000
    // + 0x0100 + 0x0004 = 0xD104.
    uint32_t v = (p >> 8 & 0xF800) | (p >> 5 & 0x07E0) | (p >> 3 & 0x001F);
    // The key test has to come first. Very dark colours such as 0x070303 also pack to 0 and would
    // turn into holes, so they are raised to 0x0821, one step in each channel.
    if (p == 0x01000000u) v = 0;
    else if (v == 0) v = 0x0821;
    // Low byte first, two bytes a pixel.
    d.pixels.push_back(uint8_t(v));
    d.pixels.push_back(uint8_t(v >> 8));
  }
  return d;
}

// Clamps each channel to 0..255 before packing; an unclamped 300 or -1 would spill into the
// neighbouring channels. The result is fully opaque.
uint32_t rgb(int32_t r, int32_t g, int32_t b) {
  auto c = [](int32_t v) { return uint32_t(v < 0 ? 0 : v > 255 ? 255 : v); };
  return 0xFF000000u | c(r) << 16 | c(g) << 8 | c(b);
}

// Blends channel by channel: t = 0 gives a, t = 1 gives b, and fractions are cut off. The alpha of
// both inputs is ignored. With a = 0xFF0A0C18, b = 0xFFD02020 and t = 0.18, red is 10 * 0.82 + 208
// * 0.18 = 45.64, so 45, and the whole colour is 0xFF2D0F19.
uint32_t mix(uint32_t a, uint32_t b, double t) {
  auto ch = [&](int s) { return int32_t(double(a >> s & 255) * (1 - t) + double(b >> s & 255) * t); };
  return rgb(ch(16), ch(8), ch(0));
}

// The showroom: a dark hall in the car's colour, a lit floor, the turntable
// the car stands on under the overlay, and a frame where the menu goes.
Canvas showroom(uint32_t paint) {
  Canvas c(640, 480);
  // Wall and floor meet at row 300, which is also where the pillars end; the three heights have to
  // change together.
  c.gradient(0, 0, 640, 300, mix(0xFF0A0C18u, paint, 0.18), mix(0xFF303448u, paint, 0.12));
  c.gradient(0, 300, 640, 180, 0xFF3A3A40u, 0xFF101012u);
  for (int32_t x = 352; x < 640; x += 48) c.fill(x, 0, 2, 300, mix(0xFF202432u, paint, 0.25));  // the hall's pillars
  // The turntable: an ellipse of rings below the car.
  const int32_t cx = (Carsel_kOverlayX + kPictureRight) / 2 + 20, cy = Carsel_kOverlayY + kPictureHeight - 22;
  // Draws the ellipse as one-pixel rows. Half the width is 130 * sqrt(1 - (y/22)^2): 130 at y = 0,
  // 112 at y = 11 and 0 at the two ends. The guard keeps rounding from handing sqrt a negative
  // number. Rows above the middle, the far side, are lighter.
  for (int32_t y = -22; y <= 22; y++) {
    const double t = 1 - (y / 22.0) * (y / 22.0);
    const int32_t half = int32_t(130 * std::sqrt(t < 0 ? 0 : t));
    c.fill(cx - half, cy + y, 2 * half, 1, y < 0 ? 0xFF5A5A62u : 0xFF303036u);
  }
  // The frame spans 364..620 by 290..460. texts() puts the six showcase menu items at x 384 and y
  // 302 to 432, so moving one means moving the other.
  c.frame(364, 290, 256, 170, mix(0xFF8090B0u, paint, 0.3), 2);
  c.fill(366, 292, 252, 166, 0xC0101018u);
  return c;
}

// A page picture: the panel where its labels and values stand, its emblem
// at the top right.
Canvas pagePicture(int32_t page, uint32_t paint) {
  // Coordinates here are relative to the panel; carBank gives the shape its place on the screen,
  // kPanelX and kPanelY.
  Canvas c(kPanelW, kPanelH);
  c.gradient(0, 0, kPanelW, kPanelH, 0xFF141828u, 0xFF080A12u);
  c.frame(0, 0, kPanelW, kPanelH, mix(0xFFA0B0D0u, paint, 0.35), 2);
  c.fill(2, 2, kPanelW - 4, 40, mix(0xFF203050u, paint, 0.45));
  // Seven rules, one for each label and value pair, at 88, 134 and so on to 364. The step of 46
  // has to equal kRowStep, or the texts drift away from the rules further down the page.
  for (int32_t k = 0; k < 7; k++) c.fill(12, 88 + 46 * k, kPanelW - 24, 1, 0xFF30364Au);
  // The emblem's centre: 30 pixels in from the right edge, and halfway down the heading band,
  // which covers rows 2 to 41.
  const int32_t ex = kPanelW - 30, ey = 22;
  const uint32_t ink = 0xFFE8E0C0u;
  if (page == 0) {
    // A car in side view.
    c.fill(ex - 18, ey - 2, 36, 8, ink);
    c.fill(ex - 9, ey - 8, 16, 7, ink);
    c.disc(ex - 10, ey + 7, 4, 0xFF101010u);
    c.disc(ex + 10, ey + 7, 4, 0xFF101010u);
  } else if (page == 1) {
    // A rev counter and its needle.
    c.ring(ex, ey, 15, 12, ink);
    c.line(ex, ey, ex + 9, ey - 8, 0xFFFF4040u, 2);
    c.disc(ex, ey, 3, ink);
  } else {
    // A cog.
    for (int32_t k = 0; k < 8; k++) {
      // Eight teeth, a quarter of pi apart, with centres 13 pixels out, so that they stick out
      // past the ring of radius 12 drawn after them.
      const double a = k * 3.14159265358979 / 4;
      c.disc(ex + int32_t(13 * std::cos(a)), ey + int32_t(13 * std::sin(a)), 4, ink);
    }
    c.ring(ex, ey, 12, 5, ink);
  }
  return c;
}

// A history page: an old photograph's paper with a border, and the bank's
// emblem in the corner.
Canvas historyPage(int32_t seed) {
  Canvas c(640, 480);
  // The seed only warms the top of the paper: seed 0 gives (58, 44, 30) and seed 6 gives (82, 56,
  // 30). The bottom colour is the same for all pages.
  c.gradient(0, 0, 640, 480, rgb(58 + 4 * seed, 44 + 2 * seed, 30), rgb(24, 18, 12));
  c.frame(24, 96, 592, 320, rgb(190, 160, 110), 2);
  c.fill(26, 98, 588, 316, 0xB0100C08u);
  // Five rings with a shared centre, 30 pixels down to 10 in radius, each darker than the one
  // outside it.
  for (int32_t k = 0; k < 5; k++) c.ring(584, 52, 30 - 5 * k, 28 - 5 * k, rgb(200 - 20 * k, 170 - 16 * k, 110));
  return c;
}

}  // namespace

// Renders the still of a car on a transparent ground; an index out of range shows car 0. The width
// is what remains between the car's left edge, Carsel_kOverlayX plus its pictureX, and
// kPictureRight, so a larger pictureX gives a narrower picture that still ends at the same column.
Canvas carPicture(int32_t car) {
  const int32_t c = car >= 0 && car < kCars ? car : 0;
  turntable::View v;
  v.yaw = 32;
  v.pitch = 12;
  v.scale = 1.0;
  return turntable::draw(c, kPaint[c], kPictureRight - Carsel_kOverlayX - Carsel_kCarTable[c].pictureX, kPictureHeight, v);
}

// Builds the bank of one car: the showroom, the three page panels and the car itself. The index is
// brought into range once, so the room's tint, the panels and the model come from the same car
// even for a bad index.
std::vector<uint8_t> carBank(int32_t car) {
  const int32_t c = car >= 0 && car < kCars ? car : 0;
  ShapeFileWriter w;
  w.add(shapeOf("back", showroom(kPaint[c])));
  static const char* const kPages[3] = {"gnrl", "perf", "mech"};
  // The order of kPages is the page number pagePicture tests: 0 draws the car emblem, 1 the rev
  // counter and 2 the cog. It is also the order of the pages in texts().
  for (int32_t p = 0; p < 3; p++) w.add(shapeOf(kPages[p], pagePicture(p, kPaint[c]), kPanelX, kPanelY));
  // Only the car goes through the colour key, because the showroom has to show around it. The
  // other shapes fill their whole rectangle.
  w.add(keyedOf("car6", carPicture(c)));
  return packed(w);
}

// Collects the history bank names in the order they first appear in the car table. Cars may share
// a history, and a name is kept once so that writeFiles does not draw and write the same bank
// again.
std::vector<std::string> historyBanks() {
  std::vector<std::string> out;
  for (const CarselCar& c : Carsel_kCarTable) {
    bool seen = false;
    for (const std::string& s : out) seen = seen || s == c.history;
    if (!seen) out.push_back(c.history);
  }
  return out;
}

// Builds one history bank from its name alone, so the same name gives the same paper on each run.
// It holds the page and a title for each of the six languages.
std::vector<uint8_t> historyBank(const std::string& name) {
  int32_t seed = 0;
  // Sums the characters modulo 7, which keeps the paper's tint in a small range: for "ab", 97 % 7
  // = 6, then (6 + 98) % 7 = 6.
  for (char ch : name) seed = (seed + ch) % 7;
  ShapeFileWriter w;
  w.add(shapeOf("back", historyPage(seed)));
  static const char* const kWords[6] = {"HISTORY", "GESCHICHTE", "HISTOIRE", "HISTORIA", "STORIA", "HISTORIA"};
  for (int32_t l = 0; l < 6; l++) {
    Canvas t(400, 48);
    t.textIn(0, 0, 400, 48, kWords[l], 5, 5, rgb(240, 210, 140), 0xFF000000u);
    // The titles are keyed so that the paper shows between the letters. All six have the same
    // place, since they are alternatives for one spot.
    w.add(keyedOf(kTitleNames[l], t, 40, 28));
  }
  return packed(w);
}

// Writes the car banks first, then the history banks. The first failure ends the run with false,
// and files written before it stay on disk; error is handed to writefilein, which does the
// reporting.
bool writeFiles(const std::string& artFolder, std::string* error) {
  for (int32_t c = 0; c < kCars; c++)
    if (!writefilein(artFolder, std::string(Carsel_kCarTable[c].bank) + ".qfs", carBank(c), error)) return false;
  for (const std::string& h : historyBanks())
    if (!writefilein(artFolder, h + ".qfs", historyBank(h), error)) return false;
  return true;
}

// Draws one movie picture, with the car turned by the frame's share of a full circle, and returns
// the plain pixels. Nothing is carried over from one frame to the next, so frames can be drawn in
// any order.
std::vector<uint32_t> movieFrame(int32_t car, int32_t frame) {
  const int32_t c = car >= 0 && car < kCars ? car : 0;
  Canvas f(kMovieWidth, kMovieHeight);
  f.gradient(0, 0, kMovieWidth, 100, mix(0xFF0A0C18u, kPaint[c], 0.2), mix(0xFF404458u, kPaint[c], 0.15));
  f.gradient(0, 100, kMovieWidth, kMovieHeight - 100, 0xFF3A3A40u, 0xFF101012u);
  // The turntable's disc, then the car on it.
  for (int32_t y = -18; y <= 18; y++) {
    // The same ellipse as in showroom, here 118 pixels to each side and 18 up and down, centred on
    // row 118 in the middle of the picture.
    const double t = 1 - (y / 18.0) * (y / 18.0);
    const int32_t half = int32_t(118 * std::sqrt(t < 0 ? 0 : t));
    f.fill(kMovieWidth / 2 - half, 118 + y, 2 * half, 1, y < 0 ? 0xFF5A5A62u : 0xFF303036u);
  }
  turntable::View v;
  // Frame 0 faces yaw 0, and the last frame stops one step short of 360, so a repeat of the movie
  // runs on without a doubled picture. The constant is a double; with integers the steps would be
  // rounded.
  v.yaw = 360.0 * frame / kMovieFrames;
  v.pitch = 14;
  v.scale = 0.8;
  const Canvas car6 = turntable::draw(c, kPaint[c], kMovieWidth, kMovieHeight, v);
  // Lays the car over the hall. A pixel with any alpha replaces what is below it instead of being
  // blended, so the car's edges stay hard.
  for (int32_t y = 0; y < kMovieHeight; y++)
    for (int32_t x = 0; x < kMovieWidth; x++)
      if (car6.at(x, y) >> 24) f.set(x, y, car6.at(x, y));
  return f.rgb();
}

// Encodes frames 0 to kMovieFrames - 1 in turn. The writer is set up with the same width and
// height that movieFrame draws, and the two must stay equal.
std::vector<uint8_t> turntableMovie(int32_t car) {
  movie::MovieWriter w(kMovieWidth, kMovieHeight);
  for (int32_t i = 0; i < kMovieFrames; i++) w.frame(movieFrame(car, i));
  return w.bytes();
}

// Kept apart from writeFiles since the movies go to a folder of their own. Like it, this stops at
// the first file that fails and leaves the earlier ones in place.
bool writeMovies(const std::string& movieFolder, std::string* error) {
  for (int32_t c = 0; c < kCars; c++)
    if (!writefilein(movieFolder, std::string(Carsel_kCarTable[c].movie) + ".dct", turntableMovie(c), error))
      return false;
  return true;
}

// ---- Texts --------------------------------------------------------------------------

namespace {

struct Six {
  int16_t id;
  const char* t[6];  // English, German, French, Spanish, Italian, Swedish
};

// texts() looks these up by id, so rows may change places, but the six strings in a row may not:
// their position is the language. Words such as "Car" and "Back" come up under several ids because
// each screen places its own item.
const Six kLabelTexts[] = {
    {385, {"GENERAL", "ALLGEMEIN", "GENERAL", "GENERAL", "GENERALE", "ALLMÄNT"}},
    {386, {"Maker", "Hersteller", "Constructeur", "Fabricante", "Costruttore", "Tillverkare"}},
    {387, {"Model", "Modell", "Modèle", "Modelo", "Modello", "Modell"}},
    {388, {"Built in", "Gebaut in", "Construite à", "Fabricado en", "Costruita a", "Byggd i"}},
    {389, {"Years", "Baujahre", "Années", "Años", "Anni", "År"}},
    {390, {"Body", "Karosserie", "Carrosserie", "Carrocería", "Carrozzeria", "Kaross"}},
    {391, {"Seats", "Sitze", "Places", "Plazas", "Posti", "Säten"}},
    {392, {"Price new", "Neupreis", "Prix neuf", "Precio nueva", "Prezzo nuova", "Nypris"}},
    {569, {"PERFORMANCE", "FAHRLEISTUNG", "PERFORMANCES", "PRESTACIONES", "PRESTAZIONI", "PRESTANDA"}},
    {570, {"Top speed", "Spitze", "Vitesse maxi", "Velocidad punta", "Velocità massima", "Toppfart"}},
    {571, {"0 to 100 km/h", "0 auf 100 km/h", "0 à 100 km/h", "0 a 100 km/h", "Da 0 a 100 km/h", "0 till 100 km/h"}},
    {572, {"Power", "Leistung", "Puissance", "Potencia", "Potenza", "Effekt"}},
    {573, {"Torque", "Drehmoment", "Couple", "Par", "Coppia", "Vridmoment"}},
    {574, {"Weight", "Gewicht", "Poids", "Peso", "Peso", "Vikt"}},
    {575, {"The maker's own figures", "Werksangaben", "Chiffres du constructeur", "Datos del fabricante",
           "Dati del costruttore", "Tillverkarens uppgifter"}},
    {477, {"MECHANICAL", "TECHNIK", "MECANIQUE", "MECANICA", "MECCANICA", "TEKNIK"}},
    {478, {"Engine", "Motor", "Moteur", "Motor", "Motore", "Motor"}},
    {479, {"Capacity", "Hubraum", "Cylindrée", "Cilindrada", "Cilindrata", "Slagvolym"}},
    {480, {"Valves", "Ventile", "Soupapes", "Válvulas", "Valvole", "Ventiler"}},
    {481, {"Gearbox", "Getriebe", "Boîte", "Cambio", "Cambio", "Växellåda"}},
    {482, {"Drive", "Antrieb", "Transmission", "Tracción", "Trazione", "Drivning"}},
    {483, {"Brakes", "Bremsen", "Freins", "Frenos", "Freni", "Bromsar"}},
    {484, {"Tyres", "Reifen", "Pneus", "Neumáticos", "Pneumatici", "Däck"}},
    // The menu items of the three screens.
    {228, {"Car", "Wagen", "Voiture", "Coche", "Auto", "Bil"}},
    {229, {"Page", "Seite", "Page", "Página", "Pagina", "Sida"}},
    {230, {"History", "Geschichte", "Histoire", "Historia", "Storia", "Historia"}},
    {231, {"Pictures", "Bilder", "Images", "Imágenes", "Immagini", "Bilder"}},
    {232, {"Turntable", "Drehteller", "Plateau", "Plataforma", "Piattaforma", "Vridbord"}},
    {233, {"Back", "Zurück", "Retour", "Volver", "Indietro", "Tillbaka"}},
    {234, {"Picture", "Bild", "Image", "Imagen", "Immagine", "Bild"}},
    {235, {"Car", "Wagen", "Voiture", "Coche", "Auto", "Bil"}},
    {236, {"Back", "Zurück", "Retour", "Volver", "Indietro", "Tillbaka"}},
    {785, {"Car", "Wagen", "Voiture", "Coche", "Auto", "Bil"}},
    {786, {"Back", "Zurück", "Retour", "Volver", "Indietro", "Tillbaka"}},
    {Carsel_kHistoryLines, {"From the makers' club archive", "Aus dem Archiv des Herstellerclubs", "Archives du club des constructeurs",
                     "Del archivo del club de fabricantes", "Dall'archivio del club dei costruttori", "Ur tillverkarklubbens arkiv"}},
    {Carsel_kHistoryLines + 1, {"Left and right: another car", "Links und rechts: ein anderer Wagen", "Gauche et droite : une autre voiture",
                         "Izquierda y derecha: otro coche", "Sinistra e destra: un'altra auto", "Vänster och höger: en annan bil"}},
    {Carsel_kHistoryLines + 2, {"The story so far", "Die Geschichte bisher", "L'histoire jusqu'ici", "La historia hasta hoy",
                         "La storia finora", "Historien hittills"}},
};

// Per car: the general page's values, the performance page's, the
// mechanical page's, and the history.
struct Spec {
  // Values in the order of the page's labels: maker, model, where built, years, body, seats,
  // price. The position in the array gives both the row on the page and the text id.
  const char* general[7];
  // Top speed, time to 100 km/h, power, torque, weight.
  const char* performance[5];
  // Engine, capacity, valves, gearbox, drive, brakes, tyres.
  const char* mechanical[7];
  const char* history;
};

// One entry for each car, in the order of kPaint. These texts have no translations: texts() hands
// out the same strings for all languages. A history is split over several literals that the
// compiler joins, so each piece but the last needs its trailing blank.
const Spec kSpecs[kCars] = {
    {{"Aster Motor Works", "F1 Road", "Harwick", "1993 - 1998", "Coupé, three doors", "3, driver in the middle", "640,000"},
     {"371 km/h", "3.2 s", "627 hp", "650 Nm", "1,140 kg"},
     {"V12, mid-mounted", "6.1 litres", "48", "6-speed manual", "Rear wheels", "Vented discs", "Front 235, rear 315"},
     "Aster began as a racing team that built its own gearboxes in a shed beside the Harwick airfield. When the team's "
     "designers were told to make a road car with no compromises, they put the driver in the middle, two passengers "
     "behind on either side and a gold-lined engine bay behind them. Only a few dozen were made, each one by hand, and "
     "for years none was faster."},
    {{"Brava Automobili", "50", "Cassano", "1995 - 1997", "Targa, two doors", "2", "480,000"},
     {"325 km/h", "3.8 s", "513 hp", "471 Nm", "1,230 kg"},
     {"V12, mid-mounted", "4.7 litres", "60", "6-speed manual", "Rear wheels", "Cross-drilled discs", "Front 245, rear 335"},
     "Brava marked fifty years of racing with a car built around the engine of its old championship racer. The body is "
     "a single carbon tub with the engine bolted straight to it, so the whole car hums with every turn of the crank. "
     "The roof comes off in two pieces and lives in a bag behind the seats."},
    {{"Brava Automobili", "35 Berlinetta", "Cassano", "1994 - 1999", "Coupé, two doors", "2", "130,000"},
     {"295 km/h", "4.6 s", "380 hp", "363 Nm", "1,350 kg"},
     {"V8, mid-mounted", "3.5 litres", "40", "6-speed manual", "Rear wheels", "Vented discs", "Front 225, rear 265"},
     "The 35 is the Brava most owners drive every day. Its five valves a cylinder came from the factory's motorcycle "
     "friends across the valley, and the flat floor that sucks it onto the road came from the wind tunnel the racing "
     "team shares with the town's glider club."},
    {{"Halden Motor Co.", "Dorado GT", "Fordham", "1995", "Coupé, two doors", "2", "Never sold"},
     {"378 km/h", "3.1 s", "720 hp", "895 Nm", "1,450 kg"},
     {"V12, four turbochargers", "5.9 litres", "48", "6-speed manual", "Rear wheels", "Four-piston discs", "Front 245, rear 315"},
     "Halden built the Dorado to show that a maker of family saloons could build the fastest car of the motor show. "
     "Its sharp-edged body of folded panels came from the studio's new drawing style, and its twelve cylinders were "
     "two of the company's truck engines joined end to end. It never went on sale."},
    {{"Halden Motor Co.", "Indra XR", "Fordham", "1996", "Roadster, no doors", "2", "Never sold"},
     {"260 km/h", "4.9 s", "435 hp", "475 Nm", "1,180 kg"},
     {"V12, front-mid", "6.0 litres", "48", "6-speed manual", "Rear wheels", "Vented discs", "Front 245, rear 295"},
     "The Indra was the studio's dream of a roadster for the open plains: no roof, no doors and a windscreen that is "
     "barely there. Its designers steered with a joystick in early drawings, but the test drivers asked for a wheel. "
     "One car was built and it still runs on open days."},
    {{"Halden Motor Co.", "Mistral V8", "Fordham", "1964 - 1998", "Coupé, two doors", "4", "28,000"},
     {"250 km/h", "5.6 s", "305 hp", "434 Nm", "1,500 kg"},
     {"V8, front", "4.6 litres", "32", "5-speed manual", "Rear wheels", "Discs all round", "Front 245, rear 245"},
     "The Mistral is the car that made Halden famous: long bonnet, short tail and a deep-voiced V8 that every child on "
     "the street could recognise from a block away. Thirty years on, the shape has been stretched and smoothed many "
     "times, but the noise is the same."},
    {{"Jarra Cars", "S Sports", "Coventon", "1992 - 1996", "Coupé, two doors", "2", "360,000"},
     {"340 km/h", "3.8 s", "542 hp", "642 Nm", "1,350 kg"},
     {"V6, twin turbo", "3.5 litres", "24", "5-speed manual", "Rear wheels", "Vented discs", "Front 255, rear 345"},
     "Jarra made graceful touring cars for sixty years before its racing department asked for one car it could build "
     "its own way. The S borrowed the endurance racer's small turbocharged engine and long low tail, and the old "
     "coachbuilders added leather and walnut inside."},
    {{"Lancet Engineering", "GT Sport", "Heathley", "1996 - 1998", "Coupé, two doors", "2", "210,000"},
     {"320 km/h", "3.9 s", "550 hp", "650 Nm", "1,000 kg"},
     {"V8, twin turbo", "3.5 litres", "32", "6-speed sequential", "Rear wheels", "Carbon discs", "Front 265, rear 325"},
     "Lancet's founder liked to say that adding power makes a car faster on the straights, but taking weight out makes "
     "it faster everywhere. The GT Sport is the road version of the team's endurance racer and weighs barely a tonne."},
    {{"Lancet Engineering", "Lynx V8", "Heathley", "1996 - 2001", "Coupé, two doors", "2", "95,000"},
     {"282 km/h", "4.4 s", "350 hp", "400 Nm", "1,380 kg"},
     {"V8, twin turbo", "3.5 litres", "32", "5-speed manual", "Rear wheels", "Vented discs", "Front 235, rear 285"},
     "The Lynx began life as a drawing of a folded paper wedge pinned over a designer's desk. Twenty years later it "
     "finally got the engine its shape had promised: a small flat-crank V8 with two turbochargers, built by the same "
     "twenty people who build the racing engines."},
    {{"Nadir Studio", "Nadir C2", "Ostria", "1993 - 1997", "Coupé, scissor doors", "2", "Made to order"},
     {"340 km/h", "3.9 s", "550 hp", "600 Nm", "1,190 kg"},
     {"V12, mid-mounted", "6.1 litres", "48", "6-speed manual", "Rear wheels", "Vented discs", "Front 245, rear 335"},
     "Nadir Studio draws cars for other makers and, once in a while, builds one of its own. The C2 was named after the "
     "long lines scratched into a desert plateau that its designer saw from a small plane, and its body follows them: "
     "one unbroken curve from nose to tail."},
    {{"Nadir Studio", "Calder", "Ostria", "1992 - 1994", "Spider, two doors", "2", "Made to order"},
     {"315 km/h", "4.2 s", "408 hp", "431 Nm", "1,210 kg"},
     {"V10, mid-mounted", "4.0 litres", "40", "6-speed manual", "All four wheels", "Vented discs", "Front 235, rear 295"},
     "The Calder is the studio's open car, a present to itself for its twenty-fifth year. Its roof is a glass panel "
     "that hides behind the seats and its engine drives all four wheels, so that it keeps its line on the wet mountain "
     "passes above the studio's workshop."},
    {{"Isola Werk", "Isola 12", "Leonbach", "1993 - 1996", "Coupé, gull-wing doors", "2", "420,000"},
     {"342 km/h", "4.3 s", "408 hp", "580 Nm", "1,500 kg"},
     {"V12, mid-mounted", "6.0 litres", "48", "6-speed manual", "Rear wheels", "Vented discs", "Front 255, rear 335"},
     "Isola Werk is a workshop of a dozen engineers who build one car a month. The Isola 12 has a periscope instead of "
     "a mirror on the roof, doors that rise up like wings and a V12 borrowed from a luxury saloon, retuned until it "
     "could run flat out for hours on the motorways near the works."},
};

// Rows of the pages: the heading, then label over value.
constexpr int16_t kRowY0 = 96, kRowStep = 46;

}  // namespace

// Gathers the page texts of one language with their places; a language outside 0..5 gives English.
// Labels and values get their places as they are added, menu items and the three history lines in
// passes over the finished list.
std::vector<PlacedText> texts(int32_t language) {
  const int32_t l = language >= 0 && language < 6 ? language : 0;
  std::vector<PlacedText> out;
  const int16_t lx = kPanelX + 16;
  auto labelAt = [&](int16_t id, int32_t row) -> PlacedText {
    if (row == 0) return {id, "", lx, int16_t(kPanelY + 10), 18, 3, 4, 4};
    // Row 1 stands at 96 - 4 = 92 and each further row 46 lower. The value belonging to row k + 1
    // is put at 110 + 46 * k, so it is 18 pixels below its label.
    return {id, "", lx, int16_t(kRowY0 + kRowStep * (row - 1) - 4), 16, 3, 5, 5};
  };
  for (const Six& s : kLabelTexts) {
    // A text that is not a label starts at 0, 0; the later passes move the menu items and history
    // lines from there.
    PlacedText t{s.id, s.t[l], 0, 0, 18, 3, 2, 4};
    // Slot 0 of a page is its heading, slots 1 to 7 its rows. Slot 6 of page 1 is sent to row 7,
    // at y 368 instead of 322, which leaves a gap below the five figures of that page. labelAt
    // returns an empty text, so the string has to be set again after it.
    for (int32_t p = 0; p < 3; p++)
      for (int32_t k = 0; k < 8; k++)
        if (Carsel_kLabels[p][k] == s.id) t = labelAt(s.id, p == 1 && k == 6 ? 7 : k), t.text = s.t[l];
    out.push_back(t);
  }
  // The empty text: a blank, which draws nothing.
  out.push_back({346, " ", 0, 0, 16, 3, 2, 2});
  for (int32_t c = 0; c < kCars; c++)
    for (int32_t p = 0; p < 3; p++)
      for (int32_t k = 0; k < Carsel_kValues[p]; k++) {
        const char* v = p == 0 ? kSpecs[c].general[k] : p == 1 ? kSpecs[c].performance[k] : kSpecs[c].mechanical[k];
        // A page's values for one car have consecutive ids, counted from Carsel_kFirstValue. Row 0
        // is at y 110 and row 6 at 386.
        out.push_back({int16_t(Carsel_kFirstValue[p][c] + k), v, lx, int16_t(kRowY0 + kRowStep * k + 14), 16, 3, 2, 2});
      }
  // One id for each car in turn. The text starts inside the frame that historyPage draws at 24,
  // 96.
  for (int32_t c = 0; c < kCars; c++) out.push_back({int16_t(Carsel_kHistoryText + c), kSpecs[c].history, 60, 150, 16, 3, 2, 2});
  // The menu items: the showcase's under the car, the other screens' along
  // the bottom.
  const int16_t showcase[6] = {228, 229, 230, 231, 232, 233};
  // Finds the items by id and spaces them 26 pixels apart, from 302 for id 228 to 432 for id 233.
  // This has to run after the label table has been copied into out.
  for (int32_t i = 0; i < 6; i++)
    for (PlacedText& t : out)
      if (t.id == showcase[i]) t.x = 384, t.y = int16_t(302 + 26 * i), t.font = 18, t.alignment = 3, t.colour = 2;
  // Ids 234 and 785 share the left place, 236 and 786 the right one; 235 alone stands between
  // them.
  for (PlacedText& t : out) {
    if (t.id == 234 || t.id == 785) t.x = 40, t.y = 440, t.font = 18, t.alignment = 3, t.colour = 2;
    if (t.id == 235) t.x = 250, t.y = 440, t.font = 18, t.alignment = 3, t.colour = 2;
    if (t.id == 236 || t.id == 786) t.x = 520, t.y = 440, t.font = 18, t.alignment = 3, t.colour = 2;
    if (t.id >= Carsel_kHistoryLines && t.id < Carsel_kHistoryLines + 3) {
      t.x = 40;
      // The page's frame covers rows 96 to 415: the first line stands above it at 78, the second
      // below it at 420, and the third inside at 104, as a heading in its own colour over the
      // history at 150.
      t.y = int16_t(t.id == Carsel_kHistoryLines ? 78 : t.id == Carsel_kHistoryLines + 1 ? 420 : 104);
      t.font = 16, t.alignment = 3, t.colour = t.id == Carsel_kHistoryLines + 2 ? 4 : 1;
    }
  }
  return out;
}

// Lists the clips as pairs of a name and the words for it: the cars' specification clips, one
// extra, then the cars' history clips. kNames follows the order of kSpecs.
std::vector<Clip> clips() {
  static const char* const kNames[kCars] = {"aster", "brava", "brava'trii", "dorado", "indra", "mistral",
                                            "jara",  "lanset", "links",     "nadir",  "kalder", "isola"};
  std::vector<Clip> out;
  for (int32_t c = 0; c < kCars; c++) {
    char name[8];
    // Two digits and a closing 0: car 0 gives "000", car 7 "070" and car 11 "110".
    std::snprintf(name, sizeof name, "%02d0", int(c));
    out.push_back({name, std::string(kNames[c]) + "'spesifikeisjon"});
  }
  // The number after the last car's "110"; a thirteenth car would be given the same name by the
  // loop above.
  out.push_back({"120", "lanset'kilometa"});
  for (int32_t c = 0; c < kCars; c++) {
    char name[8];
    // No padding here: car 1 gives "h10", car 10 "h100" and car 11 "h110". The closing 0 is part
    // of the name, and the h keeps these apart from the specification clips.
    std::snprintf(name, sizeof name, "h%d0", int(c));
    out.push_back({name, std::string("histori'ov'") + kNames[c]});
  }
  return out;
}

}  // namespace showcaseart
