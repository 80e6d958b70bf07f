// The records: renditions, defaults, the flags.
#include <gtest/gtest.h>

#include "core/KXPlayer.h"
#include "core/KXPlayerConfig.h"
#include "core/KXPlayerModel.h"
#include "core/KXPlayerStatusModel.h"
#include "core/KXPlayerURL.h"
#include "tests/core/core_fixture.h"

namespace {

// Entry i takes both its address and its title from i, so a table can write the expected videoURL
// by hand: index 2 is the one ending in r2.mp4. A count of 0 gives an empty list.
std::vector<KXPlayerURLPtr> renditions(int count) {
    std::vector<KXPlayerURLPtr> list;
    for (int i = 0; i < count; ++i) {
        auto u = KXPlayerURL::create();
        u->setUrl("http://media.test/r" + std::to_string(i) + ".mp4", "R" + std::to_string(i));
        list.push_back(u);
    }
    return list;
}

using RecordsTest = kxtest::CoreTest;

TEST_F(RecordsTest, SetMultiVideoURLsKeepsListIndexAndPlaysThatRendition) {
    struct Case {
        int count;
        int64_t index;
        std::string videoURL;  // expected; "before" when unchanged
        bool logged;
    } cases[] = {
        {3, 2, "http://media.test/r2.mp4", false},
        {3, 0, "http://media.test/r0.mp4", false},
        {1, 0, "http://media.test/r0.mp4", false},
        // Outside the list: nothing is read past it, videoURL stays.
        {3, 3, "before", true},
        {3, -1, "before", true},
        {0, 0, "before", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " renditions, index " << c.index);
        // Made anew for each case and before the setter runs, so a message is looked for in the
        // capture of the case that should have caused it.
        kxp::LogCapture log;
        auto model = KXPlayerModel::create();
        // Differs from the address of every rendition, so a videoURL left alone can be told from
        // one set to the first rendition.
        model->setVideoURL("before");
        auto list = renditions(c.count);
        model->setMultiVideoURLs(list, c.index);
        EXPECT_EQ(model->videoURL(), c.videoURL);
        // The elements are pointers: equality asks for the same rendition objects in the same
        // order, not for equal copies.
        EXPECT_EQ(model->videoUrls(), list);
        // The index is kept as given even when it selects nothing: 3 with a list of three reads
        // back as 3 while videoURL stays "before".
        EXPECT_EQ(model->defaultVideoIndex(), c.index);
        EXPECT_EQ(model->getDefaultVideoUrlIndex(), c.index);
        EXPECT_EQ(log.contains("defaultVideoIndex " + std::to_string(c.index)), c.logged);
    }
}

TEST_F(RecordsTest, PlainSettersDoNotTouchVideoURL) {
    auto model = KXPlayerModel::create();
    EXPECT_EQ(model->defaultVideoIndex(), 0);
    EXPECT_TRUE(model->videoUrls().empty());
    model->setVideoURL("http://media.test/main.mp4");
    // The list and an index within it are both set after videoURL, so a setter that also selected
    // a rendition would overwrite it and show below.
    model->setVideoUrls(renditions(3));
    model->setDefaultVideoIndex(2);
    EXPECT_EQ(model->videoURL(), "http://media.test/main.mp4");
    EXPECT_EQ(model->videoUrls().size(), 3u);

    // Shared by reference: a change through one holder is seen by the other.
    auto other = model;
    // A copy would still read 0.0 here after the next line sets 12.5.
    other->setStartPlayTime(0.0);
    model->setStartPlayTime(12.5);
    EXPECT_EQ(other->startPlayTime(), 12.5);
}

TEST_F(RecordsTest, PlainAndDefaultConfigurations) {
    auto plain = KXPlayerConfig::create();
    EXPECT_EQ(plain->timeout(), 0.0);
    EXPECT_EQ(plain->maxBufferSize(), 0);
    EXPECT_FALSE(plain->isAutoplay());
    EXPECT_FALSE(plain->enableAccurateSeek());
    EXPECT_EQ(plain->cacheFolderPath(), "");

    auto d = KXPlayer::defaultPlayerConfig();
    EXPECT_EQ(d->timeout(), 30.0);
    EXPECT_EQ(d->maxBufferSize(), 10);
    EXPECT_TRUE(d->isAutoplay());
    EXPECT_TRUE(d->enableAccurateSeek());
    EXPECT_EQ(d->cacheFolderPath(), "");
    EXPECT_NE(KXPlayer::defaultPlayerConfig(), d);  // a new one each time
}

TEST_F(RecordsTest, StatusFlagsStartFalseAndAreIndependent) {
    auto s = KXPlayerStatusModel::create();
    using Get = bool (KXPlayerStatusModel::*)() const;
    using Set = void (KXPlayerStatusModel::*)(bool);
    const std::pair<Get, Set> flags[] = {
        {&KXPlayerStatusModel::isAutoPlay, &KXPlayerStatusModel::setAutoPlay},
        {&KXPlayerStatusModel::isPauseByUser, &KXPlayerStatusModel::setPauseByUser},
        {&KXPlayerStatusModel::isPlayDidEnd, &KXPlayerStatusModel::setPlayDidEnd},
        {&KXPlayerStatusModel::isDidEnterBackground, &KXPlayerStatusModel::setDidEnterBackground},
        {&KXPlayerStatusModel::isDragged, &KXPlayerStatusModel::setDragged},
        {&KXPlayerStatusModel::isFullScreen, &KXPlayerStatusModel::setFullScreen},
    };
    for (size_t i = 0; i < std::size(flags); ++i) {
        EXPECT_FALSE((s.get()->*flags[i].first)()) << i;
        (s.get()->*flags[i].second)(true);
        // Flag i alone is set at this point, so getter j must answer true just when j == i. A
        // setter that wrote a neighbour's flag would fail for that pair. Clearing the flag
        // afterwards lets the next round start from false.
        for (size_t j = 0; j < std::size(flags); ++j) EXPECT_EQ((s.get()->*flags[j].first)(), j == i) << i << "," << j;
        (s.get()->*flags[i].second)(false);
    }
}

TEST_F(RecordsTest, UrlSetsAddressAndTitleTogether) {
    auto u = KXPlayerURL::create();
    u->setUrl("http://media.test/hd.mp4", "高清");
    EXPECT_EQ(u->url(), "http://media.test/hd.mp4");
    EXPECT_EQ(u->title(), "高清");
}

}  // namespace
