// Interactive music: the map is checked, the next section follows the level
// and the events, and the path service queues each section once the last
// one has been read and the sound ahead runs below the lead time.
#include "lib/snd/sndmusic.h"

#include "tests/snd/streamfixture.h"

namespace sndtest {

// Five sections:
//   0: row 0, levels 0..49 -> 3, 50..127 -> 4
//   1: row 1, any level -> 2
//   2: row 0, levels 0..10 -> 0
//   3: row 1, no branches (the music ends after it)
//   4: row 0, levels -5..127 -> 0
// Events (2): row 0 leads to 1 and 3, row 1 to 2 and 0.
inline MusicMapSpec testmap(const std::vector<uint32_t>& offsets) {
  MusicMapSpec m;
  m.start = 0;
  m.events = 2;
  m.eventrows = {{1, 3}, {2, 0}};
  m.sections.resize(5);
  m.sections[0].row = 0;
  m.sections[0].branches = {{0, 49, 3}, {50, 127, 4}};
  m.sections[1].row = 1;
  m.sections[1].branches = {{-128, 127, 2}};
  m.sections[2].row = 0;
  m.sections[2].branches = {{0, 10, 0}};
  m.sections[3].row = 1;
  m.sections[4].row = 0;
  m.sections[4].branches = {{-5, 127, 0}};
  for (size_t i = 0; i < 5; i++) m.sections[i].offset = offsets[i];
  return m;
}

class SndMusicTest : public SndStreamTest {
 protected:
  void SetUp() override {
    SndStreamTest::SetUp();
    // Each section: its header, count, blocks of 10 frames and end chunk.
    SndStreamWriter w;
    for (int32_t s = 0; s < 5; s++) {
      offsets_.push_back(static_cast<uint32_t>(w.offset()));
      w.header(streamheader(16, 1, 0, 22050)).count(static_cast<uint32_t>(blocks_[s]));
      for (int32_t b = 0; b < blocks_[s]; b++) w.data(10, pcm16bytes(ramp(100 * s + b, 10)));
      w.end();
    }
    fake_.files["m.mus"] = w.bytes();
    map_ = writemusicmap(testmap(offsets_));
  }
  void TearDown() override {
    SNDpathstop();
    SndStreamTest::TearDown();
  }

  void start(int32_t lead = 1000) {
    ASSERT_EQ(SNDpathinit(map_.data(), map_.size()), 0);
    ASSERT_EQ(SNDpathstartstream(kRec, "m.mus", lead), 0);
  }

  // The section of the last file queued to the reader ("queue" from the
  // start, "from" an offset), -1 for none.
  int32_t lastqueued() const {
    for (auto it = fake_.log.rbegin(); it != fake_.log.rend(); ++it) {
      if (*it == "queue m.mus") return offsets_[0] == 0 ? 0 : -1;
      if (it->rfind("from ", 0) == 0) {
        const uint32_t off = static_cast<uint32_t>(std::stoul(it->substr(5)));
        for (size_t s = 0; s < offsets_.size(); s++)
          if (offsets_[s] == off) return static_cast<int32_t>(s);
      }
    }
    return -1;
  }

  const int32_t blocks_[5] = {2, 3, 2, 2, 20};
  std::vector<uint32_t> offsets_;
  std::vector<uint8_t> map_;
};

TEST_F(SndMusicTest, MapIsCheckedAndARefusedOneStaysRecorded) {
  struct Case {
    const char* name;
    std::vector<uint8_t> map;
    int32_t result;
  };
  auto bad = [&](auto edit) {
    MusicMapSpec m = testmap(offsets_);
    edit(m);
    return writemusicmap(m);
  };
  std::vector<uint8_t> truncated = map_;
  truncated.resize(truncated.size() - 1);  // the last offset cut short
  const Case cases[] = {
      {"magic", bad([](MusicMapSpec& m) { m.magic[3] = 'y'; }), SND_EFORMAT},
      {"version", bad([](MusicMapSpec& m) { m.version = 1; }), SND_EVERSION},
      {"truncated", truncated, SND_EFORMAT},
      {"start", bad([](MusicMapSpec& m) { m.start = 5; }), SND_EFORMAT},
      {"short", {'P', 'F', 'D'}, SND_EFORMAT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SNDpathinit(c.map.data(), c.map.size()), c.result);
    // Recorded though refused: a second map waits for the stop.
    EXPECT_EQ(SNDpathinit(map_.data(), map_.size()), SND_EFAIL);
    // Nothing reads a refused map.
    EXPECT_EQ(SNDpathstartstream(kRec, "m.mus", 1000), SND_EFORMAT);
    EXPECT_EQ(SNDpathqueueevent(0, 0), SND_EFORMAT);
    EXPECT_EQ(SNDpathstop(), 0);
  }
  // No map at all is refused and not recorded.
  EXPECT_EQ(SNDpathinit(nullptr, 0), SND_EFORMAT);
  EXPECT_EQ(SNDpathinit(map_.data(), map_.size()), 0);
  EXPECT_EQ(SNDpathqueueevent(2, 0), SND_EARG);
  EXPECT_EQ(SNDpathqueueevent(-1, 0), SND_EARG);
  EXPECT_EQ(SNDpathsetlevel(128), SND_EARG);
  EXPECT_EQ(SNDpathsetlevel(-1), SND_EARG);
}

TEST_F(SndMusicTest, NextSectionFollowsLevelAndEvents) {
  struct Step {
    int32_t level;                          // -1: unchanged
    std::vector<std::pair<int, int>> events;  // queued before the change
    int32_t section;                        // the section queued
    bool running;                           // the path service after it
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      // 60 is in 50..127.
      {"level", {{60, {}, 4, true}, {-1, {}, 0, true}}},
      // 20 leads to section 3, which has no branches: the music ends.
      {"end", {{20, {}, 3, false}}},
      // From 4 to 0 at level 0: the range -5..127 is signed.
      {"signed", {{60, {}, 4, true}, {0, {}, 0, true}}},
      // Event 0 from row 0 leads to 1, 1 goes on to 2; at 100 no branch of
      // 2 matches and 2 plays again; at 5 it goes to 0.
      {"repeat", {{0, {{0, 1}}, 1, true}, {-1, {}, 2, true}, {100, {}, 2, true}, {5, {}, 0, true}}},
      // Mode 1 then mode 0: the first at this change (row 0, event 0 ->
      // 1), the second at the next (row 1, event 1 -> 0).
      {"sticky", {{60, {{0, 1}, {1, 0}}, 1, true}, {-1, {}, 0, true}, {-1, {}, 4, true}}},
      // Two mode-0 events: only the second (row 0, event 1 -> 3); nothing
      // pending after it, so the music ends there.
      {"replace", {{60, {{0, 0}, {1, 0}}, 3, false}}},
      // A mode-1 event waiting keeps the music going past section 3.
      {"pastend", {{60, {{1, 1}, {1, 0}}, 3, true}, {-1, {}, 0, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start();
    int i = 0;
    for (const Step& s : c.steps) {
      SCOPED_TRACE(i++);
      if (s.level >= 0) {
        ASSERT_EQ(SNDpathsetlevel(s.level), 0);
      }
      for (auto [e, mode] : s.events) ASSERT_EQ(SNDpathqueueevent(e, mode), 0);
      fake_.log.clear();
      ASSERT_EQ(SNDpathnext(), 0);
      EXPECT_EQ(lastqueued(), s.section);
      EXPECT_EQ(gSndMusic.current, s.section);
      EXPECT_EQ(gSndMusic.running, s.running);
      EXPECT_EQ(gSnd.thirdtickhook == SNDpathservice, s.running);
      fake_.pending.clear();
    }
    ASSERT_EQ(SNDpathstop(), 0);
    EXPECT_EQ(gSnd.thirdtickhook, nullptr);
  }
}

TEST_F(SndMusicTest, ServiceQueuesEachSectionAfterItsEndBelowTheLeadTime) {
  start(1000);
  EXPECT_EQ(fake_.log, (std::vector<std::string>{"rewind m.mus"}));
  ASSERT_EQ(SNDpathsetlevel(60), 0);
  // Section 0 is read to its end; its 2 blocks (133 ms) are below the lead.
  service();
  ASSERT_EQ(gSndStream.state, 2);
  for (int i = 0; i < 3; i++) SNDtick();  // the path service runs every third tick
  EXPECT_EQ(lastqueued(), 4);
  // Section 4 not yet read to its end: nothing more is queued.
  fake_.log.clear();
  SNDpathservice();
  EXPECT_TRUE(fake_.log.empty());
  service();  // its header
  service();  // count, 20 blocks, end
  EXPECT_EQ(gSndStream.endcount, gSndMusic.queued);
  // 20 blocks ahead and more (1333 ms and up): not below the lead time.
  ASSERT_GE(SNDstreamtimeahead(), 1000);
  SNDpathservice();
  EXPECT_TRUE(fake_.log.empty());
  // A disk wish raises the lead time through the stream player (the
  // reader busy with a chunk it has not finished).
  fake_.pending.push_back({'S', 'C', 'E', 'l', 8, 0, 0, 0});
  fake_.allow = 0;
  SNDdiskbusy(3000);
  EXPECT_EQ(gSndMusic.lead, 3000);
  SNDpathservice();
  EXPECT_EQ(lastqueued(), 0);
  // The wish served, the default comes back.
  fake_.stalled = true;
  service();
  fake_.stalled = false;
  EXPECT_EQ(SNDdiskisready(), 1);
  EXPECT_EQ(gSndMusic.lead, 1000);
  fake_.pending.clear();
  fake_.allow = SIZE_MAX;
  fake_.load("m.mus", 0);  // section 0 as queued
  // The blocks play down below 1000 ms: 2 + 20 blocks of 10 frames, the
  // next section queued once its own end has been read.
  left(100);
  fake_.log.clear();
  SNDpathservice();
  EXPECT_TRUE(fake_.log.empty()) << "section 0 not read yet";
  service();
  service();
  SNDpathservice();
  EXPECT_EQ(lastqueued(), 4);
  fake_.pending.clear();
}

TEST_F(SndMusicTest, RefusedQueueEndsTheMusicAfterTheCurrentSection) {
  start();
  ASSERT_EQ(SNDpathsetlevel(60), 0);
  ASSERT_EQ(SNDpathqueueevent(0, 1), 0);
  const int32_t queued = gSndMusic.queued;
  fake_.freecmds = 0;
  EXPECT_EQ(SNDpathnext(), SND_EQUEUEFULL);
  // The event is used and the count has moved on past what was queued.
  EXPECT_EQ(gSndMusic.queued, queued + 1);
  EXPECT_EQ(gSndMusic.current, 0);
  EXPECT_EQ(gSndMusic.pendingevent, -1);
  // Room again, and section 0 read to its end with less than the lead time
  // ahead: the service waits for the refused section's end and queues
  // nothing more.
  fake_.freecmds = 8;
  service();
  ASSERT_EQ(gSndStream.state, 2);
  fake_.log.clear();
  for (int i = 0; i < 30; i++) SNDtick();
  EXPECT_TRUE(fake_.log.empty());
  fake_.pending.clear();
}

}  // namespace sndtest
