/*
 * Builds the table of the front end's texts for one language and packs it into the bytes of a text
 * file. table() fills one entry per text id in layers, where a later layer can overwrite an
 * earlier one: the words of kTexts, the positions layout() derives from the screen list, the car
 * screens' texts, the records texts and last the credits. Translated strings pass through
 * codepage() into single-byte codes. build() turns the finished entries into fixed-size records
 * followed by the strings. Ids are plain indices into the table.
 */
#include "tools/lib/fetexts.h"

#include <map>

#include "tools/lib/bytes.h"
#include "tools/lib/fescreens.h"
#include "tools/lib/recordsart.h"
#include "tools/lib/showcaseart.h"

namespace fetexts {

// The order of languages is shared with the columns of Text and with kSubtitle: index 1 is German
// in all three. A language added to one of them has to go in at the same place in the others.
const char* const kFileNames[kLanguages] = {"text.eng", "text.ger", "text.fre", "text.spa", "text.ita", "text.swe"};

namespace {

// A row needs a string for each language, since a missing one would be a null pointer, which
// codepage() must not be given. Rows may stand in any order because table() stores them by id; if
// two rows had the same id, the later one would win.
struct Text {
  // Indexes the entry table directly, so it has to lie between 0 and kTextCount - 1.
  int16_t id;
  const char* t[kLanguages];  // English, German, French, Spanish, Italian, Swedish
};

// Every text of the menus, dialogs and messages; ids without a row are
// empty.
const Text kTexts[] = {
    {0, {"Race Settings", "Renneinstellungen", "Réglages course", "Ajustes de carrera", "Impostazioni gara", "Tävlingsinställningar"}},
    {1, {"Track", "Strecke", "Circuit", "Circuito", "Circuito", "Bana"}},
    {2, {"Player 1 Car", "Wagen Spieler 1", "Voiture joueur 1", "Coche jugador 1", "Auto giocatore 1", "Bil spelare 1"}},
    {3, {"Player 2 Car", "Wagen Spieler 2", "Voiture joueur 2", "Coche jugador 2", "Auto giocatore 2", "Bil spelare 2"}},
    {4, {"Opponents", "Gegner", "Adversaires", "Rivales", "Avversari", "Motståndare"}},
    {5, {"Race", "Rennen", "Course", "Carrera", "Gara", "Tävla"}},
    {6, {"Connect", "Verbinden", "Connexion", "Conectar", "Connetti", "Anslut"}},
    {7, {"Options", "Optionen", "Options", "Opciones", "Opzioni", "Alternativ"}},
    {8, {"Quit", "Beenden", "Quitter", "Salir", "Esci", "Avsluta"}},
    {9, {"Mode", "Modus", "Mode", "Modo", "Modalità", "Läge"}},
    {10, {"Race Type", "Rennart", "Type de course", "Tipo de carrera", "Tipo di gara", "Tävlingstyp"}},
    {11, {"Style", "Fahrstil", "Style", "Estilo", "Stile", "Stil"}},
    {12, {"Catch-Up", "Aufholhilfe", "Rattrapage", "Recuperación", "Recupero", "Ikappning"}},
    {13, {"Backward", "Rückwärts", "Sens inverse", "Al revés", "Al contrario", "Baklänges"}},
    {14, {"Mirrored", "Gespiegelt", "Miroir", "Espejo", "Specchio", "Spegelvänd"}},
    {15, {"OK", "OK", "OK", "Aceptar", "OK", "OK"}},
    {16, {"Cancel", "Abbruch", "Annuler", "Cancelar", "Annulla", "Avbryt"}},
    {17, {"Single Player", "Ein Spieler", "Un joueur", "Un jugador", "Un giocatore", "En spelare"}},
    {18, {"Split Screen", "Geteilter Bildschirm", "Écran partagé", "Pantalla dividida", "Schermo diviso", "Delad skärm"}},
    {19, {"Modem", "Modem", "Modem", "Módem", "Modem", "Modem"}},
    {20, {"Cable Link", "Kabelverbindung", "Liaison câble", "Cable", "Cavo", "Kabel"}},
    {21, {"Network", "Netzwerk", "Réseau", "Red", "Rete", "Nätverk"}},
    {22, {"Single Race", "Einzelrennen", "Course simple", "Carrera simple", "Gara singola", "Enkel tävling"}},
    {23, {"Tournament", "Turnier", "Tournoi", "Torneo", "Torneo", "Turnering"}},
    {24, {"Knockout", "K.-o.-Runde", "Élimination", "Eliminatoria", "Eliminazione", "Utslagning"}},
    {25, {"Simulation", "Simulation", "Simulation", "Simulación", "Simulazione", "Simulering"}},
    {26, {"Arcade", "Arcade", "Arcade", "Arcade", "Arcade", "Arkad"}},
    {27, {"Wild Arcade", "Wild-Arcade", "Arcade sauvage", "Arcade salvaje", "Arcade selvaggio", "Vild arkad"}},
    {28, {"Beginner", "Anfänger", "Débutant", "Principiante", "Principiante", "Nybörjare"}},
    {29, {"Expert", "Profi", "Expert", "Experto", "Esperto", "Expert"}},
    {32, {"CABLE LINK", "KABELVERBINDUNG", "LIAISON CABLE", "CABLE", "CAVO", "KABEL"}},
    {33, {"Port", "Anschluss", "Port", "Puerto", "Porta", "Port"}},
    {34, {"Connect", "Verbinden", "Connexion", "Conectar", "Connetti", "Anslut"}},
    {35, {"Back", "Zurück", "Retour", "Volver", "Indietro", "Tillbaka"}},
    {36, {"Port 1", "Anschluss 1", "Port 1", "Puerto 1", "Porta 1", "Port 1"}},
    {37, {"Port 2", "Anschluss 2", "Port 2", "Puerto 2", "Porta 2", "Port 2"}},
    {38, {"Port 3", "Anschluss 3", "Port 3", "Puerto 3", "Porta 3", "Port 3"}},
    {39, {"Port 4", "Anschluss 4", "Port 4", "Puerto 4", "Porta 4", "Port 4"}},
    {40, {"MODEM", "MODEM", "MODEM", "MODEM", "MODEM", "MODEM"}},
    {41, {"Modem", "Modem", "Modem", "Módem", "Modem", "Modem"}},
    {42, {"Number", "Nummer", "Numéro", "Número", "Numero", "Nummer"}},
    {43, {"Store Number", "Nummer speichern", "Garder le numéro", "Guardar número", "Salva numero", "Spara nummer"}},
    {44, {"Dial", "Wählen", "Appeler", "Marcar", "Chiama", "Ring upp"}},
    {45, {"Answer", "Annehmen", "Répondre", "Responder", "Rispondi", "Svara"}},
    {46, {"Back", "Zurück", "Retour", "Volver", "Indietro", "Tillbaka"}},
    {47, {"NETWORK", "NETZWERK", "RESEAU", "RED", "RETE", "NÄTVERK"}},
    {49, {"Service", "Dienst", "Service", "Servicio", "Servizio", "Tjänst"}},
    {50, {"Relay", "Weiterleiten", "Relais", "Relé", "Inoltro", "Vidarebefordra"}},
    {51, {"Host Game", "Spiel leiten", "Créer partie", "Crear partida", "Crea partita", "Starta spel"}},
    {52, {"Join Game", "Spiel beitreten", "Rejoindre", "Unirse", "Partecipa", "Gå med"}},
    {54, {"Off", "Aus", "Non", "No", "No", "Av"}},
    {55, {"On", "Ein", "Oui", "Sí", "Sì", "På"}},
    {56, {"Back", "Zurück", "Retour", "Volver", "Indietro", "Tillbaka"}},
    {57, {"Track", "Strecke", "Circuit", "Circuito", "Circuito", "Bana"}},
    {58, {"Laps", "Runden", "Tours", "Vueltas", "Giri", "Varv"}},
    {59, {"Track Select", "Streckenwahl", "Choix du circuit", "Elegir circuito", "Scelta circuito", "Välj bana"}},
    {60, {"Track Records", "Streckenrekorde", "Records du circuit", "Récords", "Record del circuito", "Banrekord"}},
    {61, {"Player Statistics", "Spielerstatistik", "Statistiques", "Estadísticas", "Statistiche", "Spelarstatistik"}},
    {62, {"OK", "OK", "OK", "Aceptar", "OK", "OK"}},
    {63, {"Cancel", "Abbruch", "Annuler", "Cancelar", "Annulla", "Avbryt"}},
    {64, {"Coastal Circuit", "Küstenkurs", "Circuit côtier", "Circuito costero", "Circuito costiero", "Kustbanan"}},
    {65, {"Desert Outback", "Wüstenpiste", "Piste du désert", "Pista del desierto", "Pista del deserto", "Ökenbanan"}},
    {66, {"Red Rock Sprint", "Rotfels-Sprint", "Sprint des roches", "Sprint de las rocas", "Sprint delle rocce", "Röda klippan"}},
    {67, {"Northern Pines", "Nordwald", "Pins du Nord", "Pinos del norte", "Pini del nord", "Norra skogen"}},
    {68, {"Ocean Highway", "Ozeanstraße", "Route de l'océan", "Autopista del mar", "Strada dell'oceano", "Havsvägen"}},
    {69, {"Old Harbour", "Alter Hafen", "Vieux port", "Puerto viejo", "Porto vecchio", "Gamla hamnen"}},
    {70, {"Highland Pass", "Hochlandpass", "Col des hautes terres", "Paso de montaña", "Passo di montagna", "Höglandspasset"}},
    {71, {"Monolith", "Monolith", "Monolithe", "Monolito", "Monolito", "Monoliten"}},
    {72, {"4", "4", "4", "4", "4", "4"}},
    {73, {"8", "8", "8", "8", "8", "8"}},
    {74, {"2", "2", "2", "2", "2", "2"}},
    {75, {"PLAYER 1 CAR", "WAGEN SPIELER 1", "VOITURE JOUEUR 1", "COCHE JUGADOR 1", "AUTO GIOCATORE 1", "BIL SPELARE 1"}},
    {76, {"PLAYER 2 CAR", "WAGEN SPIELER 2", "VOITURE JOUEUR 2", "COCHE JUGADOR 2", "AUTO GIOCATORE 2", "BIL SPELARE 2"}},
    {77, {"Car", "Wagen", "Voiture", "Coche", "Auto", "Bil"}},
    {78, {"Transmission", "Getriebe", "Boîte", "Cambio", "Cambio", "Växellåda"}},
    {79, {"Colour", "Farbe", "Couleur", "Color", "Colore", "Färg"}},
    {80, {"Rating Graph", "Wertung", "Graphique", "Gráfico", "Grafico", "Diagram"}},
    {81, {"Tuning", "Abstimmung", "Réglages", "Reglaje", "Messa a punto", "Trimning"}},
    {82, {"Showcase", "Ausstellung", "Vitrine", "Exposición", "Vetrina", "Utställning"}},
    {83, {"Extra", "Extra", "Extra", "Extra", "Extra", "Extra"}},
    {84, {"OK", "OK", "OK", "Aceptar", "OK", "OK"}},
    {85, {"OK", "OK", "OK", "Aceptar", "OK", "OK"}},
    {86, {"Cancel", "Abbruch", "Annuler", "Cancelar", "Annulla", "Avbryt"}},
    {87, {"Cancel", "Abbruch", "Annuler", "Cancelar", "Annulla", "Avbryt"}},
    {88, {"Acceleration", "Beschleunigung", "Accélération", "Aceleración", "Accelerazione", "Acceleration"}},
    {89, {"Braking", "Bremsen", "Freinage", "Frenada", "Frenata", "Bromsning"}},
    {90, {"Handling", "Fahrverhalten", "Tenue de route", "Manejo", "Guidabilità", "Väghållning"}},
    {91, {"Top Speed", "Spitze", "Vitesse max.", "Velocidad", "Velocità", "Toppfart"}},
    {94, {"Automatic", "Automatik", "Automatique", "Automático", "Automatico", "Automat"}},
    {95, {"Manual", "Schaltung", "Manuelle", "Manual", "Manuale", "Manuell"}},
    {96, {"Aster F1", "Aster F1", "Aster F1", "Aster F1", "Aster F1", "Aster F1"}},
    {97, {"Brava 50", "Brava 50", "Brava 50", "Brava 50", "Brava 50", "Brava 50"}},
    {98, {"Corvo 35", "Corvo 35", "Corvo 35", "Corvo 35", "Corvo 35", "Corvo 35"}},
    {99, {"Dorado GT", "Dorado GT", "Dorado GT", "Dorado GT", "Dorado GT", "Dorado GT"}},
    {100, {"Indra XR", "Indra XR", "Indra XR", "Indra XR", "Indra XR", "Indra XR"}},
    {101, {"Mistral V8", "Mistral V8", "Mistral V8", "Mistral V8", "Mistral V8", "Mistral V8"}},
    {102, {"Jarra S", "Jarra S", "Jarra S", "Jarra S", "Jarra S", "Jarra S"}},
    {103, {"Lancet GT", "Lancet GT", "Lancet GT", "Lancet GT", "Lancet GT", "Lancet GT"}},
    {104, {"Lynx V8", "Lynx V8", "Lynx V8", "Lynx V8", "Lynx V8", "Lynx V8"}},
    {105, {"Nadir", "Nadir", "Nadir", "Nadir", "Nadir", "Nadir"}},
    {106, {"Calder", "Calder", "Calder", "Calder", "Calder", "Calder"}},
    {107, {"Isola 12", "Isola 12", "Isola 12", "Isola 12", "Isola 12", "Isola 12"}},
    {108, {"Bolide", "Bolide", "Bolide", "Bólido", "Bolide", "Bolide"}},
    {109, {"Tornado", "Tornado", "Tornade", "Tornado", "Tornado", "Tornado"}},
    {110, {"Fusion X", "Fusion X", "Fusion X", "Fusión X", "Fusion X", "Fusion X"}},
    {111, {"None", "Keiner", "Aucun", "Ninguno", "Nessuno", "Ingen"}},
    {113, {"Opponent Car", "Gegnerwagen", "Voiture adverse", "Coche rival", "Auto avversaria", "Motståndarbil"}},
    {114, {"Opponents", "Gegner", "Adversaires", "Rivales", "Avversari", "Motståndare"}},
    {115, {"Skill", "Können", "Niveau", "Nivel", "Abilità", "Nivå"}},
    {116, {"Traffic", "Verkehr", "Circulation", "Tráfico", "Traffico", "Trafik"}},
    {117, {"OK", "OK", "OK", "Aceptar", "OK", "OK"}},
    {118, {"Cancel", "Abbruch", "Annuler", "Cancelar", "Annulla", "Avbryt"}},
    {119, {"CHOOSE", "WAHL", "CHOIX", "ELEGIR", "SCELTA", "VÄLJ"}},
    {120, {"None", "Keiner", "Aucun", "Ninguno", "Nessuno", "Ingen"}},
    {121, {"None", "Keine", "Aucun", "Ninguno", "Nessuno", "Inga"}},
    {122, {"One", "Einer", "Un", "Uno", "Uno", "En"}},
    {123, {"Full Field", "Volles Feld", "Grille complète", "Parrilla completa", "Griglia completa", "Fullt fält"}},
    {124, {"Class A", "Klasse A", "Classe A", "Clase A", "Classe A", "Klass A"}},
    {125, {"Class B", "Klasse B", "Classe B", "Clase B", "Classe B", "Klass B"}},
    {126, {"Class C", "Klasse C", "Classe C", "Clase C", "Classe C", "Klass C"}},
    {127, {"Units", "Einheiten", "Unités", "Unidades", "Unità", "Enheter"}},
    {128, {"Audio", "Ton", "Son", "Sonido", "Audio", "Ljud"}},
    {129, {"Controls", "Steuerung", "Commandes", "Controles", "Comandi", "Kontroller"}},
    {130, {"Files", "Dateien", "Fichiers", "Archivos", "File", "Filer"}},
    {131, {"Detail", "Details", "Détails", "Detalle", "Dettagli", "Detaljer"}},
    {132, {"Player Statistics", "Spielerstatistik", "Statistiques", "Estadísticas", "Statistiche", "Spelarstatistik"}},
    {133, {"Credits", "Mitwirkende", "Générique", "Créditos", "Riconoscimenti", "Medverkande"}},
    {134, {"Back", "Zurück", "Retour", "Volver", "Indietro", "Tillbaka"}},
    {135, {"Imperial", "Britisch", "Impériales", "Imperiales", "Imperiali", "Brittiska"}},
    {136, {"Metric", "Metrisch", "Métriques", "Métricas", "Metriche", "Metriska"}},
    {137, {"Race Type", "Rennart", "Type de course", "Tipo de carrera", "Tipo di gara", "Tävlingstyp"}},
    {141, {"Style", "Fahrstil", "Style", "Estilo", "Stile", "Stil"}},
    {143, {"Track", "Strecke", "Circuit", "Circuito", "Circuito", "Bana"}},
    {144, {"Laps", "Runden", "Tours", "Vueltas", "Giri", "Varv"}},
    {145, {"Car Class", "Wagenklasse", "Classe", "Clase", "Classe", "Bilklass"}},
    {146, {"Opponent Car", "Gegnerwagen", "Voiture adverse", "Coche rival", "Auto avversaria", "Motståndarbil"}},
    {147, {"Traffic", "Verkehr", "Circulation", "Tráfico", "Traffico", "Trafik"}},
    {148, {"Car", "Wagen", "Voiture", "Coche", "Auto", "Bil"}},
    {149, {"Transmission", "Getriebe", "Boîte", "Cambio", "Cambio", "Växellåda"}},
    {150, {"Colour", "Farbe", "Couleur", "Color", "Colore", "Färg"}},
    {151, {"Ready", "Bereit", "Prêt", "Listo", "Pronto", "Klar"}},
    {154, {"Back", "Zurück", "Retour", "Volver", "Indietro", "Tillbaka"}},
    {155, {"Class A", "Klasse A", "Classe A", "Clase A", "Classe A", "Klass A"}},
    {156, {"Class B", "Klasse B", "Classe B", "Clase B", "Classe B", "Klass B"}},
    {157, {"Class C", "Klasse C", "Classe C", "Clase C", "Classe C", "Klass C"}},
    {158, {"Track", "Strecke", "Circuit", "Circuito", "Circuito", "Bana"}},
    {159, {"Back", "Zurück", "Retour", "Volver", "Indietro", "Tillbaka"}},
    {172, {"Lap Records", "Rundenrekorde", "Records au tour", "Récords de vuelta", "Record sul giro", "Varvrekord"}},
    {173, {"Race Records", "Rennrekorde", "Records de course", "Récords de carrera", "Record di gara", "Lopprekord"}},
    {175, {"Clear Records", "Rekorde löschen", "Effacer", "Borrar récords", "Cancella record", "Rensa rekord"}},
    {176, {"Player Statistics", "Spielerstatistik", "Statistiques", "Estadísticas", "Statistiche", "Spelarstatistik"}},
    {177, {"Back", "Zurück", "Retour", "Volver", "Indietro", "Tillbaka"}},
    {178, {"Back", "Zurück", "Retour", "Volver", "Indietro", "Tillbaka"}},
    {191, {"Player", "Spieler", "Joueur", "Jugador", "Giocatore", "Spelare"}},
    {192, {"Races", "Rennen", "Courses", "Carreras", "Gare", "Lopp"}},
    {193, {"Wins", "Siege", "Victoires", "Victorias", "Vittorie", "Segrar"}},
    {194, {"Best Lap", "Beste Runde", "Meilleur tour", "Mejor vuelta", "Giro migliore", "Bästa varv"}},
    {195, {"Back", "Zurück", "Retour", "Volver", "Indietro", "Tillbaka"}},
    {207, {"PLAYER 1 TUNING", "ABSTIMMUNG 1", "REGLAGES JOUEUR 1", "REGLAJE JUGADOR 1", "ASSETTO 1", "TRIMNING 1"}},
    {208, {"PLAYER 2 TUNING", "ABSTIMMUNG 2", "REGLAGES JOUEUR 2", "REGLAJE JUGADOR 2", "ASSETTO 2", "TRIMNING 2"}},
    {209, {"Tuning counts in simulation races only", "Abstimmung nur im Simulationsstil", "Réglages en simulation seulement", "Reglaje solo en simulación", "Assetto solo in simulazione", "Trimning gäller bara simulering"}},
    {211, {"Front Downforce", "Abtrieb vorne", "Appui avant", "Carga delantera", "Carico anteriore", "Marktryck fram"}},
    {212, {"Rear Downforce", "Abtrieb hinten", "Appui arrière", "Carga trasera", "Carico posteriore", "Marktryck bak"}},
    {213, {"Brake Bias", "Bremsbalance", "Répartition", "Reparto de freno", "Ripartizione", "Bromsbalans"}},
    {214, {"Gear Ratio", "Übersetzung", "Rapports", "Desarrollo", "Rapporti", "Utväxling"}},
    {215, {"Defaults", "Standard", "Par défaut", "Por defecto", "Predefiniti", "Standard"}},
    {216, {"OK", "OK", "OK", "Aceptar", "OK", "OK"}},
    {217, {"Cancel", "Abbruch", "Annuler", "Cancelar", "Annulla", "Avbryt"}},
    {218, {"On", "Ein", "Oui", "Sí", "Sì", "På"}},
    {219, {"Off", "Aus", "Non", "No", "No", "Av"}},
    {220, {"Standard", "Standard", "Standard", "Estándar", "Standard", "Standard"}},
    {221, {"High", "Hoch", "Fort", "Alta", "Alto", "Hög"}},
    {223, {"Long", "Lang", "Longs", "Largo", "Lunghi", "Lång"}},
    {224, {"Short", "Kurz", "Courts", "Corto", "Corti", "Kort"}},
    {225, {"Front", "Vorne", "Avant", "Delante", "Avanti", "Fram"}},
    {226, {"Even", "Neutral", "Neutre", "Neutro", "Neutro", "Neutral"}},
    {227, {"Rear", "Hinten", "Arrière", "Detrás", "Dietro", "Bak"}},
    {228, {"Previous", "Zurück", "Précédente", "Anterior", "Precedente", "Föregående"}},
    {229, {"Next", "Weiter", "Suivante", "Siguiente", "Successiva", "Nästa"}},
    {230, {"History", "Geschichte", "Histoire", "Historia", "Storia", "Historia"}},
    {231, {"Select Car", "Wagen wählen", "Choisir", "Elegir coche", "Scegli auto", "Välj bil"}},
    {232, {"Movie", "Film", "Film", "Película", "Filmato", "Film"}},
    {233, {"Back", "Zurück", "Retour", "Volver", "Indietro", "Tillbaka"}},
    {234, {"Car", "Wagen", "Voiture", "Coche", "Auto", "Bil"}},
    {235, {"Select", "Wählen", "Choisir", "Elegir", "Scegli", "Välj"}},
    {236, {"Back", "Zurück", "Retour", "Volver", "Indietro", "Tillbaka"}},
    {237, {"AUDIO", "TON", "SON", "SONIDO", "AUDIO", "LJUD"}},
    {238, {"Menu Music", "Menümusik", "Musique menus", "Música menús", "Musica menu", "Menymusik"}},
    {239, {"Race Music", "Rennmusik", "Musique course", "Música carrera", "Musica gara", "Tävlingsmusik"}},
    {240, {"Effects", "Effekte", "Effets", "Efectos", "Effetti", "Effekter"}},
    {241, {"Interactive Music", "Interaktive Musik", "Musique interactive", "Música interactiva", "Musica interattiva", "Interaktiv musik"}},
    {242, {"Music", "Musik", "Musique", "Música", "Musica", "Musik"}},
    {243, {"Sound Quality", "Klangqualität", "Qualité du son", "Calidad", "Qualità", "Ljudkvalitet"}},
    {244, {"Output", "Ausgabe", "Sortie", "Salida", "Uscita", "Utgång"}},
    {245, {"Sample Size", "Auflösung", "Résolution", "Resolución", "Risoluzione", "Upplösning"}},
    {246, {"OK", "OK", "OK", "Aceptar", "OK", "OK"}},
    {247, {"Cancel", "Abbruch", "Annuler", "Cancelar", "Annulla", "Avbryt"}},
    {248, {"16 Bit", "16 Bit", "16 bits", "16 bits", "16 bit", "16 bitar"}},
    {249, {"8 Bit", "8 Bit", "8 bits", "8 bits", "8 bit", "8 bitar"}},
    {250, {"Stereo", "Stereo", "Stéréo", "Estéreo", "Stereo", "Stereo"}},
    {251, {"Mono", "Mono", "Mono", "Mono", "Mono", "Mono"}},
    {252, {"Low", "Niedrig", "Basse", "Baja", "Bassa", "Låg"}},
    {253, {"High", "Hoch", "Haute", "Alta", "Alta", "Hög"}},
    {256, {"Track Music", "Streckenmusik", "Musique du circuit", "Música del circuito", "Musica del circuito", "Banans musik"}},
    {257, {"Piece 1", "Stück 1", "Morceau 1", "Pieza 1", "Brano 1", "Låt 1"}},
    {258, {"Piece 2", "Stück 2", "Morceau 2", "Pieza 2", "Brano 2", "Låt 2"}},
    {259, {"Piece 3", "Stück 3", "Morceau 3", "Pieza 3", "Brano 3", "Låt 3"}},
    {260, {"Piece 4", "Stück 4", "Morceau 4", "Pieza 4", "Brano 4", "Låt 4"}},
    {261, {"Piece 5", "Stück 5", "Morceau 5", "Pieza 5", "Brano 5", "Låt 5"}},
    {262, {"Piece 6", "Stück 6", "Morceau 6", "Pieza 6", "Brano 6", "Låt 6"}},
    {263, {"Piece 7", "Stück 7", "Morceau 7", "Pieza 7", "Brano 7", "Låt 7"}},
    {264, {"Piece 8", "Stück 8", "Morceau 8", "Pieza 8", "Brano 8", "Låt 8"}},
    {265, {"Piece 9", "Stück 9", "Morceau 9", "Pieza 9", "Brano 9", "Låt 9"}},
    {266, {"Piece 10", "Stück 10", "Morceau 10", "Pieza 10", "Brano 10", "Låt 10"}},
    {267, {"Piece 11", "Stück 11", "Morceau 11", "Pieza 11", "Brano 11", "Låt 11"}},
    {268, {"Piece 12", "Stück 12", "Morceau 12", "Pieza 12", "Brano 12", "Låt 12"}},
    {269, {"Piece 13", "Stück 13", "Morceau 13", "Pieza 13", "Brano 13", "Låt 13"}},
    {270, {"Piece 14", "Stück 14", "Morceau 14", "Pieza 14", "Brano 14", "Låt 14"}},
    {271, {"Piece 15", "Stück 15", "Morceau 15", "Pieza 15", "Brano 15", "Låt 15"}},
    {272, {"Piece 16", "Stück 16", "Morceau 16", "Pieza 16", "Brano 16", "Låt 16"}},
    {273, {"Random", "Zufall", "Au hasard", "Al azar", "Casuale", "Slumpvis"}},
    {274, {"KEYBOARD", "TASTATUR", "CLAVIER", "TECLADO", "TASTIERA", "TANGENTBORD"}},
    {275, {"Steer Left", "Links", "Gauche", "Izquierda", "Sinistra", "Vänster"}},
    {276, {"Steer Right", "Rechts", "Droite", "Derecha", "Destra", "Höger"}},
    {277, {"Accelerate", "Gas", "Accélérer", "Acelerar", "Accelera", "Gas"}},
    {278, {"Brake", "Bremse", "Freiner", "Frenar", "Frena", "Broms"}},
    {279, {"Handbrake", "Handbremse", "Frein à main", "Freno de mano", "Freno a mano", "Handbroms"}},
    {280, {"Shift Up", "Hochschalten", "Monter", "Subir marcha", "Marcia su", "Växla upp"}},
    {281, {"Shift Down", "Runterschalten", "Descendre", "Bajar marcha", "Marcia giù", "Växla ned"}},
    {282, {"Camera", "Kamera", "Caméra", "Cámara", "Telecamera", "Kamera"}},
    {283, {"Look Behind", "Rückblick", "Regard arrière", "Mirar atrás", "Guarda dietro", "Titta bakåt"}},
    {284, {"Horn", "Hupe", "Klaxon", "Bocina", "Clacson", "Signalhorn"}},
    {285, {"OK", "OK", "OK", "Aceptar", "OK", "OK"}},
    {286, {"Cancel", "Abbruch", "Annuler", "Cancelar", "Annulla", "Avbryt"}},
    {287, {"Defaults", "Standard", "Par défaut", "Por defecto", "Predefiniti", "Standard"}},
    {288, {"Key ", "Taste ", "Touche ", "Tecla ", "Tasto ", "Tangent "}},
    {289, {"Stick ", "Stick ", "Manette ", "Mando ", "Joystick ", "Spak "}},
    {290, {" Button ", " Knopf ", " Bouton ", " Botón ", " Pulsante ", " Knapp "}},
    {291, {" Axis ", " Achse ", " Axe ", " Eje ", " Asse ", " Axel "}},
    {292, {"Space", "Leertaste", "Espace", "Espacio", "Spazio", "Mellanslag"}},
    {293, {"Enter", "Eingabe", "Entrée", "Intro", "Invio", "Retur"}},
    {294, {"Insert", "Einfg", "Inser", "Insert", "Ins", "Insert"}},
    {295, {"Delete", "Entf", "Suppr", "Supr", "Canc", "Delete"}},
    {296, {"Home", "Pos1", "Début", "Inicio", "Home", "Home"}},
    {297, {"End", "Ende", "Fin", "Fin", "Fine", "End"}},
    {298, {"Page Up", "Bild auf", "Page préc", "Re Pág", "Pag su", "Page Up"}},
    {299, {"Page Down", "Bild ab", "Page suiv", "Av Pág", "Pag giù", "Page Down"}},
    {300, {"Up", "Hoch", "Haut", "Arriba", "Su", "Upp"}},
    {301, {"Down", "Runter", "Bas", "Abajo", "Giù", "Ned"}},
    {302, {"Left", "Links", "Gauche", "Izquierda", "Sinistra", "Vänster"}},
    {303, {"Right", "Rechts", "Droite", "Derecha", "Destra", "Höger"}},
    {304, {"Backspace", "Rücktaste", "Retour arr", "Retroceso", "Backspace", "Backsteg"}},
    {305, {"Tab", "Tab", "Tab", "Tab", "Tab", "Tab"}},
    {306, {"Centre", "Mitte", "Centre", "Centro", "Centro", "Mitten"}},
    {308, {"Restore the default keys?", "Standardtasten wiederherstellen?", "Rétablir les touches par défaut ?", "¿Restaurar las teclas?", "Ripristinare i tasti?", "Återställa standardtangenter?"}},
    {309, {"Press a key or move the controller", "Taste drücken oder Steuerung bewegen", "Appuyez sur une touche", "Pulse una tecla", "Premi un tasto", "Tryck på en tangent"}},
    {310, {"None", "Keine", "Aucune", "Ninguna", "Nessuno", "Ingen"}},
    {311, {"Enter changes, Esc returns", "Eingabe ändert, Esc zurück", "Entrée modifie, Échap retour", "Intro cambia, Esc vuelve", "Invio cambia, Esc esce", "Retur ändrar, Esc tillbaka"}},
    {312, {"SPLIT SCREEN KEYS", "TASTEN GETEILT", "TOUCHES ECRAN PARTAGE", "TECLAS PANTALLA DIVIDIDA", "TASTI SCHERMO DIVISO", "TANGENTER DELAD SKÄRM"}},
    {313, {"Player 1", "Spieler 1", "Joueur 1", "Jugador 1", "Giocatore 1", "Spelare 1"}},
    {314, {"Player 2", "Spieler 2", "Joueur 2", "Jugador 2", "Giocatore 2", "Spelare 2"}},
    {315, {"Steer Left", "Links", "Gauche", "Izquierda", "Sinistra", "Vänster"}},
    {316, {"Steer Right", "Rechts", "Droite", "Derecha", "Destra", "Höger"}},
    {317, {"Accelerate", "Gas", "Accélérer", "Acelerar", "Accelera", "Gas"}},
    {318, {"Brake", "Bremse", "Freiner", "Frenar", "Frena", "Broms"}},
    {319, {"Handbrake", "Handbremse", "Frein à main", "Freno de mano", "Freno a mano", "Handbroms"}},
    {320, {"Shift Up", "Hochschalten", "Monter", "Subir marcha", "Marcia su", "Växla upp"}},
    {321, {"Shift Down", "Runterschalten", "Descendre", "Bajar marcha", "Marcia giù", "Växla ned"}},
    {322, {"Camera", "Kamera", "Caméra", "Cámara", "Telecamera", "Kamera"}},
    {323, {"Look Behind", "Rückblick", "Regard arrière", "Mirar atrás", "Guarda dietro", "Titta bakåt"}},
    {324, {"Horn", "Hupe", "Klaxon", "Bocina", "Clacson", "Signalhorn"}},
    {325, {"CONTROLS", "STEUERUNG", "COMMANDES", "CONTROLES", "COMANDI", "KONTROLLER"}},
    {326, {"CALIBRATION", "KALIBRIERUNG", "CALIBRAGE", "CALIBRACION", "CALIBRAZIONE", "KALIBRERING"}},
    {327, {"Move every stick to its ends, then centre it", "Jeden Stick bis zum Anschlag, dann zur Mitte", "Chaque manche aux butées, puis au centre", "Cada palanca a los topes y al centro", "Ogni leva ai fine corsa, poi al centro", "Varje spak till ändlägena, sedan mitten"}},
    {328, {"Keyboard", "Tastatur", "Clavier", "Teclado", "Tastiera", "Tangentbord"}},
    {329, {"Steering Response", "Lenkverhalten", "Réponse direction", "Respuesta dirección", "Risposta sterzo", "Styrrespons"}},
    {330, {"Force Feedback", "Force Feedback", "Retour de force", "Fuerza", "Ritorno di forza", "Kraftåterkoppling"}},
    {331, {"Back", "Zurück", "Retour", "Volver", "Indietro", "Tillbaka"}},
    {332, {"Calibrate", "Kalibrieren", "Calibrer", "Calibrar", "Calibra", "Kalibrera"}},
    {333, {"Done", "Fertig", "Terminé", "Hecho", "Fatto", "Klar"}},
    {338, {"STEERING RESPONSE", "LENKVERHALTEN", "REPONSE DIRECTION", "RESPUESTA DIRECCION", "RISPOSTA STERZO", "STYRRESPONS"}},
    {339, {"Response", "Verhalten", "Réponse", "Respuesta", "Risposta", "Respons"}},
    {340, {"OK", "OK", "OK", "Aceptar", "OK", "OK"}},
    {341, {"Cancel", "Abbruch", "Annuler", "Cancelar", "Annulla", "Avbryt"}},
    {342, {"Full", "Voll", "Totale", "Total", "Piena", "Full"}},
    {343, {"Three Quarters", "Dreiviertel", "Trois quarts", "Tres cuartos", "Tre quarti", "Tre fjärdedelar"}},
    {344, {"Half", "Halb", "Moitié", "Media", "Metà", "Halv"}},
    {345, {"Quarter", "Viertel", "Quart", "Cuarto", "Quarto", "Fjärdedel"}},
    {346, {"Ready", "Bereit", "Prêt", "Listo", "Pronto", "Klar"}},
    {347, {"FORCE FEEDBACK", "FORCE FEEDBACK", "RETOUR DE FORCE", "FUERZA", "RITORNO DI FORZA", "KRAFTÅTERKOPPLING"}},
    {348, {"How strongly the wheel pushes back", "Wie stark das Lenkrad gegenhält", "Force des effets du volant", "Fuerza de los efectos", "Intensità degli effetti", "Hur hårt ratten tar emot"}},
    {350, {"Strength", "Stärke", "Force", "Fuerza", "Intensità", "Styrka"}},
    {351, {"OK", "OK", "OK", "Aceptar", "OK", "OK"}},
    {352, {"Cancel", "Abbruch", "Annuler", "Cancelar", "Annulla", "Avbryt"}},
    {353, {"DETAIL", "DETAILS", "DETAILS", "DETALLE", "DETTAGLI", "DETALJER"}},
    {354, {"Car Detail", "Wagendetails", "Détail voitures", "Detalle coches", "Dettaglio auto", "Bildetaljer"}},
    {356, {"Gamma", "Gamma", "Gamma", "Gamma", "Gamma", "Gamma"}},
    {358, {"View Distance", "Sichtweite", "Distance de vue", "Distancia visual", "Distanza visiva", "Siktavstånd"}},
    {359, {"Horizon", "Horizont", "Horizon", "Horizonte", "Orizzonte", "Horisont"}},
    {361, {"Defaults", "Standard", "Par défaut", "Por defecto", "Predefiniti", "Standard"}},
    {362, {"OK", "OK", "OK", "Aceptar", "OK", "OK"}},
    {363, {"Cancel", "Abbruch", "Annuler", "Cancelar", "Annulla", "Avbryt"}},
    {365, {"Medium", "Mittel", "Moyen", "Media", "Medio", "Medel"}},
    {368, {"Medium", "Mittel", "Moyenne", "Media", "Media", "Medel"}},
    {372, {"Near", "Nah", "Proche", "Cerca", "Vicina", "Nära"}},
    {373, {"Far", "Weit", "Loin", "Lejos", "Lontana", "Långt"}},
    {376, {"FILES", "DATEIEN", "FICHIERS", "ARCHIVOS", "FILE", "FILER"}},
    {377, {"Save Tournament", "Turnier speichern", "Sauver tournoi", "Guardar torneo", "Salva torneo", "Spara turnering"}},
    {378, {"Load Tournament", "Turnier laden", "Charger tournoi", "Cargar torneo", "Carica torneo", "Ladda turnering"}},
    {379, {"Delete Tournament", "Turnier löschen", "Effacer tournoi", "Borrar torneo", "Cancella torneo", "Radera turnering"}},
    {380, {"Save Replay", "Wiederholung speichern", "Sauver ralenti", "Guardar repetición", "Salva replay", "Spara repris"}},
    {381, {"Watch Replay", "Wiederholung ansehen", "Voir ralenti", "Ver repetición", "Guarda replay", "Se repris"}},
    {382, {"Delete Replay", "Wiederholung löschen", "Effacer ralenti", "Borrar repetición", "Cancella replay", "Radera repris"}},
    {383, {"Back", "Zurück", "Retour", "Volver", "Indietro", "Tillbaka"}},
    {384, {"Tournament loaded", "Turnier geladen", "Tournoi chargé", "Torneo cargado", "Torneo caricato", "Turneringen laddad"}},
    {385, {"SHOWCASE", "AUSSTELLUNG", "VITRINE", "EXPOSICION", "VETRINA", "UTSTÄLLNING"}},
    {386, {"CREDITS", "MITWIRKENDE", "GENERIQUE", "CREDITOS", "RICONOSCIMENTI", "MEDVERKANDE"}},
    {387, {"CARS", "WAGEN", "VOITURES", "COCHES", "AUTO", "BILAR"}},
    {639, {"Lap Times", "Rundenzeiten", "Temps au tour", "Tiempos", "Tempi sul giro", "Varvtider"}},
    {640, {"Race Again", "Nochmal", "Rejouer", "Otra vez", "Ancora", "Igen"}},
    {641, {"Continue", "Weiter", "Continuer", "Continuar", "Continua", "Fortsätt"}},
    {643, {"RESULTS", "ERGEBNIS", "RESULTATS", "RESULTADOS", "RISULTATI", "RESULTAT"}},
    {648, {"New record", "Neuer Rekord", "Nouveau record", "Nuevo récord", "Nuovo record", "Nytt rekord"}},
    {649, {"1st", "1.", "1er", "1º", "1º", "1:a"}},
    {650, {"2nd", "2.", "2e", "2º", "2º", "2:a"}},
    {651, {"3rd", "3.", "3e", "3º", "3º", "3:e"}},
    {652, {"4th", "4.", "4e", "4º", "4º", "4:e"}},
    {653, {"5th", "5.", "5e", "5º", "5º", "5:e"}},
    {654, {"6th", "6.", "6e", "6º", "6º", "6:e"}},
    {655, {"7th", "7.", "7e", "7º", "7º", "7:e"}},
    {656, {"8th", "8.", "8e", "8º", "8º", "8:e"}},
    {657, {"9th", "9.", "9e", "9º", "9º", "9:e"}},
    {658, {"10th", "10.", "10e", "10º", "10º", "10:e"}},
    {673, {"Player", "Spieler", "Joueur", "Jugador", "Pilota", "Spelare"}},
    {675, {"Driver", "Fahrer", "Pilote", "Piloto", "Pilota", "Förare"}},
    {677, {"Did not finish", "Ausgefallen", "Abandon", "Abandono", "Ritirato", "Bröt"}},
    {684, {"Standings", "Wertung", "Classement", "Clasificación", "Classifica", "Ställning"}},
    {687, {"Back", "Zurück", "Retour", "Volver", "Indietro", "Tillbaka"}},
    {688, {"Replay", "Wiederholung", "Ralenti", "Repetición", "Replay", "Repris"}},
    {689, {"Records", "Rekorde", "Records", "Récords", "Record", "Rekord"}},
    {690, {"Continue", "Weiter", "Continuer", "Continuar", "Continua", "Fortsätt"}},
    {691, {"LAP TIMES", "RUNDENZEITEN", "TEMPS AU TOUR", "TIEMPOS", "TEMPI SUL GIRO", "VARVTIDER"}},
    {692, {"Lap", "Runde", "Tour", "Vuelta", "Giro", "Varv"}},
    {704, {"Final", "Endstand", "Final", "Final", "Finale", "Slutställning"}},
    {705, {"Next Race", "Nächstes Rennen", "Course suivante", "Siguiente carrera", "Gara successiva", "Nästa lopp"}},
    {706, {"Next Race", "Nächstes Rennen", "Course suivante", "Siguiente carrera", "Gara successiva", "Nästa lopp"}},
    {707, {"Back", "Zurück", "Retour", "Volver", "Indietro", "Tillbaka"}},
    {708, {"Continue", "Weiter", "Continuer", "Continuar", "Continua", "Fortsätt"}},
    {717, {"Knockout", "K.-o.-Runde", "Élimination", "Eliminatoria", "Eliminazione", "Utslagning"}},
    {719, {"Back", "Zurück", "Retour", "Volver", "Indietro", "Tillbaka"}},
    {720, {"Continue", "Weiter", "Continuer", "Continuar", "Continua", "Fortsätt"}},
    {724, {"Winner", "Sieger", "Vainqueur", "Ganador", "Vincitore", "Vinnare"}},
    {731, {"Final", "Endstand", "Final", "Final", "Finale", "Slutställning"}},
    {733, {"Main Menu", "Hauptmenü", "Menu principal", "Menú principal", "Menu principale", "Huvudmeny"}},
    {734, {"Lobby", "Lobby", "Salon", "Sala", "Sala", "Lobby"}},
    {735, {"Back", "Zurück", "Retour", "Volver", "Indietro", "Tillbaka"}},
    {737, {"Continue", "Weiter", "Continuer", "Continuar", "Continua", "Fortsätt"}},
    {738, {"Retire", "Aufgeben", "Abandonner", "Retirarse", "Ritirati", "Bryt"}},
    {740, {"Still in", "Weiter dabei", "Qualifié", "Sigue", "Ancora in gara", "Kvar"}},
    {741, {"Tournament name", "Name des Turniers", "Nom du tournoi", "Nombre del torneo", "Nome del torneo", "Turneringens namn"}},
    {742, {"Replay name", "Name der Wiederholung", "Nom du ralenti", "Nombre de la repetición", "Nome del replay", "Reprisens namn"}},
    {743, {"Enter your name", "Gib deinen Namen ein", "Entrez votre nom", "Escriba su nombre", "Scrivi il tuo nome", "Skriv ditt namn"}},
    {745, {"Last race", "Letztes Rennen", "Dernière course", "Última carrera", "Ultima gara", "Senaste loppet"}},
    {748, {"Leave the knockout?", "K.-o.-Runde verlassen?", "Quitter l'élimination ?", "¿Dejar la eliminatoria?", "Lasciare l'eliminazione?", "Lämna utslagningen?"}},
    {749, {"Leave the tournament?", "Turnier verlassen?", "Quitter le tournoi ?", "¿Dejar el torneo?", "Lasciare il torneo?", "Lämna turneringen?"}},
    {751, {"Delete the tournament?", "Turnier löschen?", "Effacer le tournoi ?", "¿Borrar el torneo?", "Cancellare il torneo?", "Radera turneringen?"}},
    {752, {"Tournament deleted", "Turnier gelöscht", "Tournoi effacé", "Torneo borrado", "Torneo cancellato", "Turneringen raderad"}},
    {753, {"Tournament saved", "Turnier gespeichert", "Tournoi sauvé", "Torneo guardado", "Torneo salvato", "Turneringen sparad"}},
    {754, {"Replay saved", "Wiederholung gespeichert", "Ralenti sauvé", "Repetición guardada", "Replay salvato", "Reprisen sparad"}},
    {755, {"The file could not be written", "Datei nicht geschrieben", "Fichier non écrit", "No se pudo escribir", "File non scritto", "Filen kunde inte skrivas"}},
    {756, {"The file could not be loaded", "Datei nicht geladen", "Fichier non chargé", "No se pudo cargar", "File non caricato", "Filen kunde inte laddas"}},
    {757, {"Delete the replay?", "Wiederholung löschen?", "Effacer le ralenti ?", "¿Borrar la repetición?", "Cancellare il replay?", "Radera reprisen?"}},
    {758, {"Replay deleted", "Wiederholung gelöscht", "Ralenti effacé", "Repetición borrada", "Replay cancellato", "Reprisen raderad"}},
    {761, {"Replace the file?", "Datei ersetzen?", "Remplacer le fichier ?", "¿Reemplazar el archivo?", "Sostituire il file?", "Ersätta filen?"}},
    {762, {"Yes", "Ja", "Oui", "Sí", "Sì", "Ja"}},
    {763, {"No", "Nein", "Non", "No", "No", "Nej"}},
    {764, {"Name", "Name", "Nom", "Nombre", "Nome", "Namn"}},
    {765, {"No modem was found", "Kein Modem gefunden", "Aucun modem trouvé", "No hay módem", "Nessun modem trovato", "Inget modem hittades"}},
    {766, {"No network service was found", "Kein Netzwerkdienst gefunden", "Aucun service réseau", "No hay servicio de red", "Nessun servizio di rete", "Ingen nätverkstjänst hittades"}},
    {768, {"Another player wants to race", "Ein Spieler möchte fahren", "Un joueur veut courir", "Otro jugador quiere correr", "Un giocatore vuole correre", "En spelare vill tävla"}},
    {769, {"No force feedback device", "Kein Force-Feedback-Gerät", "Aucun retour de force", "Sin dispositivo de fuerza", "Nessun ritorno di forza", "Ingen kraftåterkoppling"}},
    {770, {"Force feedback is on", "Force Feedback ist an", "Retour de force actif", "Fuerza activada", "Ritorno di forza attivo", "Kraftåterkoppling på"}},
    {771, {"The connection failed", "Verbindung fehlgeschlagen", "La connexion a échoué", "Falló la conexión", "Connessione fallita", "Anslutningen misslyckades"}},
    {774, {"Restarting the sound", "Ton wird neu gestartet", "Redémarrage du son", "Reiniciando el sonido", "Riavvio dell'audio", "Ljudet startas om"}},
    {776, {"Waiting for the other players", "Warte auf die anderen Spieler", "En attente des autres joueurs", "Esperando a los otros jugadores", "In attesa degli altri giocatori", "Väntar på de andra spelarna"}},
    {777, {"Quit the game?", "Spiel beenden?", "Quitter le jeu ?", "¿Salir del juego?", "Uscire dal gioco?", "Avsluta spelet?"}},
    {780, {"Not enough disk space", "Nicht genug Platz", "Pas assez de place", "Falta espacio", "Spazio insufficiente", "Inte nog med diskutrymme"}},
    {781, {"for interactive music", "für interaktive Musik", "pour la musique interactive", "para la música interactiva", "per la musica interattiva", "för interaktiv musik"}},
    {785, {"History", "Geschichte", "Histoire", "Historia", "Storia", "Historia"}},
    {786, {"Back", "Zurück", "Retour", "Volver", "Indietro", "Tillbaka"}},
    {846, {"Code accepted", "Code angenommen", "Code accepté", "Código aceptado", "Codice accettato", "Koden godtagen"}},
};

// Holds what a page decides about a text, apart from the words. Slots are written as bare lists,
// so the field order counts: {72, 120, 18, 3, 2} is x 72, y 120, font 18, alignment 3 and colour
// 2. The last three have the same type, so mixing them up would still compile.
struct Slot {
  int16_t x, y;
  uint8_t font, alignment, colour;
};

// Positions of every text on the front end's pages.
std::map<int16_t, Slot> layout() {
  // An id has one slot however many pages show it. The pages are walked in file order and the
  // first to name an id settles its place; only the fixed assignments after the loop go over that.
  std::map<int16_t, Slot> at;
  // emplace() leaves an id that is already in the map alone, which is what makes the first page
  // win. Text 386 shows it: the credits page comes first and places it as a title at (40, 36), so
  // the showcase, where it is the second label, does not move it down to y 400.
  auto put = [&](int16_t id, Slot s) { at.emplace(id, s); };
  // The places come from the same list the screen file is written from, so an item added or moved
  // there shifts the texts here without a second edit.
  for (const fescreens::Screen& s : fescreens::screens()) {
    // The main menu has a spacing of its own, 40 pixels a row against 28 on the ordinary pages,
    // and a different left edge.
    if (s.id == fescreens::kMainMenu) {
      int row = 0;
      for (const fescreens::Item& i : s.items) {
        // The row counts items and not ids, so the id missing between 5 and 7 leaves no gap: text
        // 0 is at y 120, text 5 at 320, text 7 at 360 and text 8 at 400.
        put(i.text, {72, int16_t(120 + 40 * row), 18, 3, 2});
        // Text 6, Connect, is on no item of the screen list, so no page would place it. It gets
        // the slot of text 5, Race, at (72, 320), and either can stand on that row.
        if (i.text == 5) put(6, {72, int16_t(120 + 40 * row), 18, 3, 2});
        row++;
      }
      continue;
    }
    // These pages are recognised by their bank, so a new page that uses one of the two banks gets
    // the row of buttons and not the column of items.
    if (s.bank == "post" || s.bank == "victory") {
      // Buttons along the bottom (closer when there are five), the page's
      // title at the top.
      int column = 0, buttons = 0;
      // A button is a text item with a target, which leaves out the title, with target 0, and the
      // graphics. The count decides the spacing, so it has to be complete before the first button
      // is placed; that is why the items are walked twice.
      for (const fescreens::Item& i : s.items) buttons += i.kind == fescreens::kText && i.target != 0;
      // Up to four buttons start at 70 and step by 150, which puts the fourth at 520. The lap
      // times page has five, at 24, 148, 272, 396 and 520, so its last one stands at the same x. A
      // sixth would land at 644.
      const int left = buttons > 4 ? 24 : 70, step = buttons > 4 ? 124 : 150;
      for (const fescreens::Item& i : s.items) {
        // Graphic items keep text 0, the id of the main menu's first item. These pages come before
        // the main menu in the list, so placing a graphic would take that slot first and Race
        // Settings would end up among the buttons' positions.
        if (i.kind != fescreens::kText) continue;
        // A text item without a target is the page's title, such as 643 on the summary. It does
        // not use up a column, so it may stand anywhere in the item list without leaving a hole in
        // the row of buttons.
        if (i.target == 0)
          put(i.text, {320, 36, 36, 5, 4});
        else
          put(i.text, {int16_t(left + step * column++), 440, 18, 3, 2});
      }
      continue;
    }
    // Two passes on the car screens, one for each layout.
    for (uint8_t layout : {uint8_t(1), uint8_t(2)}) {
      // Both counters start afresh in each pass, so the second pass numbers its rows as if the
      // other layout's items were not there. On pages where all items have layout 0 the second
      // pass repeats the first, and emplace() drops what it finds.
      int row = 0, labels = 0;
      for (const fescreens::Item& i : s.items) {
        // Items of layout 0 belong to both passes. On a car page the first pass keeps the Extra
        // row at y 272 and puts accept 84 and cancel 86 at 300; the second leaves Extra out, and
        // 85 and 87 move up to 272.
        if (i.layout && i.layout != layout) continue;
        // Keeps a graphic's unused text 0 from claiming the main menu's first slot, should such an
        // item be added to one of these pages.
        if (i.kind == fescreens::kGraphic) continue;
        if (i.kind == fescreens::kLabel) {
          // The test sees the count before the increment and the other branch sees it after. The
          // first label is therefore the title, the second arrives there with labels at 2 and
          // lands at y 400, and the third at 422. The title has to be the first label of its page,
          // wherever the labels stand among the other items.
          if (labels++ == 0)
            put(i.text, {40, 36, 36, 3, 4});
          else
            put(i.text, {40, int16_t(400 + 22 * (labels - 2)), 16, 3, 1});
          // A label leaves the row alone, so one that stands between two items makes no gap in the
          // column.
          continue;
        }
        // Row 0 is at 104 and each row takes 28 pixels, so the seventh item is at 104 + 28 * 6 =
        // 272.
        const int16_t y = int16_t(104 + 28 * row);
        if (i.flags & fescreens::kCancel) {
          // row has already moved past the accept item, so row - 1 gives that item's row again. On
          // the race page accept is the seventh item, at 272; row is then 7, and cancel gets 104 +
          // 28 * 6 = 272 as well. This works as long as the cancel item directly follows the
          // accept item of its own layout, and it is also why row is not raised here.
          put(i.text, {272, int16_t(104 + 28 * (row - 1)), 18, 3, 2});  // beside its accept item
          continue;
        }
        put(i.text, {250, y, 18, 4, 2});
        row++;
      }
    }
  }
  // The standings' next-race labels stand where its final label does.
  at[705] = at[706] = at[704];
  // And the knockout final's where its first button stands.
  at[733] = at[734] = at[731];
  // The split-screen keys' column heads.
  at[313] = {269, 76, 16, 3, 1};
  // Texts 313 and 314 are labels of the split-screen page, so the loop has already put them at y
  // 400 and 422. Assigning through [] replaces those slots, where put() would leave them. The
  // copies above need the loop as well: 704 and 731 must be in the map by then, because [] on an
  // absent id does not fail but adds a slot of zeros.
  at[314] = {428, 76, 16, 3, 1};
  // Ids that no page names, such as the question in 777, are absent from the map, and table()
  // leaves their position to the layers that follow.
  return at;
}

// The closing credits, ids 862 to 1500, in the colours the scroll lays them
// out by: 5 the title, 4 a role with its first crew on the same row (both
// move the column 20 pixels left for the rest of the scroll, so there are
// few of them), 8 a section's heading, 2 the crews; the picture rides on
// 1488 and 1498..1500 are the lines that slide out at the end.
void credits(std::vector<Entry>& t) {
  // One running id serves the whole scroll, so a line's id depends on all the lines before it: the
  // title is 862, the line under it 864 and the first section's heading 869. A line added near the
  // top moves everything after it.
  size_t id = 862;
  // Sets text, colour and alignment and leaves position and font as the table has them. The text
  // does not go through codepage(), so the strings of the scroll have to stay in plain ASCII,
  // which has the same codes on both sides.
  auto line = [&](uint8_t colour, uint8_t alignment, const std::string& text) {
    // Keeps the running lines off the picture's entry and the closing lines, however long the
    // lists grow; lines that do not fit are dropped silently. As the lists stand, there are 7
    // opening lines, 20 sections of 11, 4 lines after them and 6 for the roles, 237 in all, so the
    // scroll ends at id 1098.
    if (id >= 1488) return;
    Entry& e = t[id++];
    e.text = text;
    e.colour = colour;
    e.alignment = alignment;
  };
  // A gap is made of real entries with ids of their own, so blank(4) moves the next line on by
  // four ids. They count towards the limit in line() like the others.
  auto blank = [&](int n) {
    for (int i = 0; i < n; i++) line(3, 5, "");
  };
  line(5, 5, "VELODRAX");
  blank(1);
  // The same words as the English subtitle(), but a literal of its own, so a change to one does
  // not reach the other. The credits take no language and read the same in each file.
  line(2, 5, "ROAD RACING CHAMPIONSHIP");
  blank(4);
  static const char* const kSections[] = {
      "TRACK SURVEY",     "ROAD SURFACES",   "SCENERY",        "SKY AND WEATHER", "CARS",
      "ENGINES",          "PAINT SHOP",      "DRIVERS' MINDS", "RACE RULES",      "CAMERAS",
      "INSTRUMENTS",      "MENUS",           "SOUND",          "MUSIC",           "VOICES",
      "LINKED RACES",     "REPLAYS",         "TESTING",        "TIMEKEEPING",     "SUPPORT"};
  static const char* const kPlaces[] = {"Coast Road", "Outback", "Red Rock", "Pine Ridge",
                                        "Ocean Drive", "Harbour", "Highland", "Monolith"};
  static const char* const kCrews[] = {"crew", "workshop", "night shift", "desk", "studio", "garage", "team",
                                       "collective", "bench", "circle", "unit"};
  // Counts the crews across all sections and is not reset between them, so each section carries on
  // through the names where the last one stopped. Twenty sections of six take it from 0 to 119.
  size_t n = 0;
  // A section takes 11 ids: the heading, a blank, six crews and three blanks. The first heading is
  // 869, the second 880, and so on.
  for (const char* section : kSections) {
    line(8, 5, section);
    blank(1);
    // The place is n % 8 and the crew (n / 8 + n) % 11. n = 0 gives "The Coast Road crew"; at n =
    // 8 the place comes round again, but (1 + 8) % 11 = 9 makes it "The Coast Road circle". All 88
    // pairs appear before the first returns at n = 88, where (11 + 88) % 11 is 0 again. The 8 and
    // the 11 are the lengths of the two lists and have to change with them.
    for (int i = 0; i < 6; i++, n++)
      line(2, 5, std::string("The ") + kPlaces[n % 8] + " " + kCrews[(n / 8 + n) % 11]);
    blank(3);
  }
  line(2, 5, "Made with care by everyone above");
  blank(3);
  // The last rows: role and crew side by side.
  static const char* const kRoles[2][2] = {{"Direction", "   The whole team"}, {"Thanks", "   Everyone who raced"}};
  // Each pair takes two ids for one row of the scroll, the role first and then the crew, and the
  // two are told apart by colour and alignment: 4 and 1 for the role, 2 and 0 for the crew. The
  // spaces before the crew's name are part of its text. With the blank after each pair, the two
  // pairs fill 1093 to 1098.
  for (const auto& r : kRoles) {
    line(4, 1, r[0]);
    line(2, 0, r[1]);
    blank(1);
  }
  // Written directly because line() stops before this id. Only the colour is touched; text and
  // alignment stay as the earlier layers left them, and so do the entries from 1099 to 1487.
  t[1488].colour = 2;
  static const char* const kEnding[3] = {"Thank you for playing", "See you on the road", ""};
  // These go by fixed id and not by the running one, so the length of the scroll does not move
  // them. The table needs at least 1501 entries for it. The third text is empty, yet its entry
  // gets the same colour and alignment as the other two.
  for (int i = 0; i < 3; i++) {
    t[size_t(1498 + i)].text = kEnding[i];
    t[size_t(1498 + i)].colour = 2;
    t[size_t(1498 + i)].alignment = 5;
  }
}

// The car screens' texts: page labels, every car's values and history,
// and their menu items, placed where those screens draw them.
void carScreenTexts(std::vector<Entry>& t, int32_t language) {
  // The ids index the table directly, so those that showcaseart hands out have to stay below
  // kTextCount. The list is asked for by language because it brings finished words, not a column
  // for each language.
  for (const showcaseart::PlacedText& p : showcaseart::texts(language)) {
    Entry& e = t[size_t(p.id)];
    e.text = codepage(p.text.c_str());
    // The only place here that sets highlight; entries filled by the other layers keep the value
    // an Entry starts with. The whole placement is replaced, so nothing of a slot from layout()
    // remains for these ids.
    e.x = p.x, e.y = p.y, e.font = p.font, e.alignment = p.alignment, e.colour = p.colour, e.highlight = p.highlight;
  }
}

}  // namespace

// Turns UTF-8 into one byte a character, the byte being the character's Unicode number. That works
// up to U+00FF, which takes in letters such as é and ß; a character beyond it becomes a single
// question mark. This includes typographic marks: a curly apostrophe, U+2019, is not mapped to one
// of the face's codes from 128 to 159. The input has to end in a zero byte.
std::string codepage(const char* utf8) {
  std::string out;
  // Read as unsigned bytes, since char may be signed and a lead byte such as 0xC3 would then be
  // negative and fail the range tests below.
  const auto* p = reinterpret_cast<const uint8_t*>(utf8);
  while (*p) {
    uint32_t c = *p++;
    // A two-byte sequence is taken only if the next byte is a continuation byte. If the string
    // ends right after a lead byte, the next byte is the terminator, the test fails and the
    // terminator is not stepped over.
    if (c >= 0xC0 && c < 0xE0 && (*p & 0xC0) == 0x80) {
      // The lead byte gives the upper five bits and the second byte the lower six. é is C3 A9: 3
      // << 6 is 0xC0, and with 0x29 that makes 0xE9.
      c = (c & 0x1F) << 6 | (*p++ & 0x3F);
    } else if (c >= 0x80) {
      while ((*p & 0xC0) == 0x80) p++;
      // Reached by longer sequences and by stray bytes. The loop above has consumed the
      // continuation bytes, so the euro sign, E2 82 AC, leaves one question mark and not three.
      c = '?';
    }
    // Two-byte sequences reach up to 0x7FF, so a result may still be too large for a byte: œ, C5
    // 93, gives 0x153 and is replaced here.
    out.push_back(c < 256 ? char(c) : '?');
  }
  return out;
}

// Writes a 12-byte record for each entry, then the strings in the same order. A record is four
// single bytes, x and y in 16 bits each and the text's 32-bit offset from the start of the file.
// The number of entries is not stored, but the first offset is 12 times that number. Two entries
// with the texts "OK" and "" get the offsets 24 and 27, and the file is 28 bytes long.
std::vector<uint8_t> build(const std::vector<Entry>& entries) {
  // All records get their room at once, because the strings are appended behind them while the
  // records are still being filled. The vector may move in memory as it grows, so the records are
  // reached by index and no pointer into them is kept.
  std::vector<uint8_t> f(entries.size() * 12, 0);
  for (size_t i = 0; i < entries.size(); i++) {
    const Entry& e = entries[i];
    const size_t at = 12 * i;
    f[at] = e.font;
    f[at + 1] = e.colour;
    f[at + 2] = e.highlight;
    f[at + 3] = e.alignment;
    // Going through uint16_t keeps a negative coordinate within 16 bits: -1 is passed on as 0xFFFF
    // and not as 0xFFFFFFFF.
    put16(f, at + 4, uint32_t(uint16_t(e.x)));
    put16(f, at + 6, uint32_t(uint16_t(e.y)));
    // Has to be taken before the text is appended, while the size of the file is still the
    // position of the text's first byte.
    put32(f, at + 8, uint32_t(f.size()));
    // The conversion from char to uint8_t gives back the codes above 127 unchanged, such as 0xE9
    // for é, whether char is signed or not.
    f.insert(f.end(), e.text.begin(), e.text.end());
    // The zero marks the end of the string, as no length is stored. An empty text still gets one,
    // so its offset points at a string of its own. Equal texts are not shared: each OK button's
    // text is written out again.
    f.push_back(0);
  }
  return f;
}

std::vector<Entry> table(int32_t language) {
  // A language number out of range, such as -1 or kLanguages, falls back to 0, English. The steps
  // below use lang and not the argument, since it indexes the columns of each text table.
  const int32_t lang = language >= 0 && language < kLanguages ? language : 0;
  // Makes an entry for each id at the start, so ids without a row in kTexts keep an empty text and
  // still get a record. That is what lets an id serve as the index into the finished file.
  std::vector<Entry> t(kTextCount);
  // Sets only the words; the remaining fields come from the layers below, if at all.
  for (const Text& x : kTexts) t[size_t(x.id)].text = codepage(x.t[lang]);
  // The places are the same in all languages, because layout() never looks at the words. A
  // translation has to fit the room that its page gives it.
  for (const auto& [id, s] : layout()) {
    Entry& e = t[size_t(id)];
    e.x = s.x, e.y = s.y, e.font = s.font, e.alignment = s.alignment, e.colour = s.colour;
  }
  // Comes after the slots, since these texts bring their own places and some ids may have been
  // placed by the general rules already. In the reverse order the general rules would win.
  carScreenTexts(t, lang);
  for (const recordsart::Text& x : recordsart::texts()) {
    Entry& e = t[size_t(x.id)];
    // Replaces the words whether or not the text is placed, so a row in kTexts with the same id
    // would have no effect.
    e.text = codepage(x.t[lang]);
    // A text that is not marked as placed changes only the words and keeps the slot from the
    // layers before it. A placed one takes over all five fields together.
    if (x.placed) e.x = x.x, e.y = x.y, e.font = x.font, e.alignment = x.alignment, e.colour = x.colour;
  }
  // Runs last, so the scroll's lines, the three closing lines and the colour of 1488 stand as
  // credits() set them, whatever the earlier layers put there.
  credits(t);
  return t;
}

// Not part of the table, so a caller has to ask for it by language. It follows the same rules as
// table(): an unknown language gives the English line, and the result is in the face's codes and
// not in UTF-8. The Swedish Ä, C3 84 in the source, is returned as the single byte 0xC4.
std::string subtitle(int32_t language) {
  // One line for each language in the order of kFileNames; a missing one would leave a null
  // pointer at the end of the array.
  static const char* const kSubtitle[kLanguages] = {
      "ROAD RACING CHAMPIONSHIP", "STRASSENRENN-MEISTERSCHAFT", "CHAMPIONNAT SUR ROUTE", "CAMPEONATO DE CARRETERA",
      "CAMPIONATO SU STRADA",     "LANDSVÄGSMÄSTERSKAPET"};
  return codepage(kSubtitle[language >= 0 && language < kLanguages ? language : 0]);
}

}  // namespace fetexts
