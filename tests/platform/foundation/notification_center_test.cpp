/*
 * Checks that a notification center calls its observers in the order they were added, filters them
 * by name and sender, and copes with observers that come and go while a post is being delivered.
 * The addresses of local ints serve as observer and sender identities, and each block writes to a
 * log or counter that is compared as soon as post returns. The last case covers the typed reads of
 * Dictionary, which carries the userInfo.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/notification_center.h"

using namespace kxp;

TEST(NotificationCenter, DeliversInRegistrationOrderWithUserInfoAndSenderFilter) {
    NotificationCenter nc;
    int senderA = 0, senderB = 0;
    int o1 = 0, o2 = 0, o3 = 0;
    std::vector<std::string> log;
    // A null sender matches posts from any sender, so this block hears both. std::to_string prints
    // six decimals, hence "any:0.500000" for 0.5.
    nc.addObserver(&o1, "volume", nullptr, [&](const Notification& n) {
        log.push_back("any:" + std::to_string(n.userInfo.doubleForKey("v")));
    });
    nc.addObserver(&o2, "volume", &senderA, [&](const Notification&) { log.push_back("A"); });
    nc.addObserver(&o3, "other", nullptr, [&](const Notification&) { log.push_back("other"); });

    nc.post("volume", &senderA, Dictionary{{"v", 0.5}});
    nc.post("volume", &senderB, Dictionary{{"v", 1.0}});
    EXPECT_EQ(log, (std::vector<std::string>{"any:0.500000", "A", "any:1.000000"}));
}

TEST(NotificationCenter, ObserverRemovedDuringDeliveryIsNotCalledAgain) {
    NotificationCenter nc;
    int self = 0, victim = 0, last = 0;
    std::vector<std::string> log;
    nc.addObserver(&self, "n", nullptr, [&](const Notification&) {
        log.push_back("self");
        nc.removeObserver(&self);   // itself
        nc.removeObserver(&victim); // and one later in this same delivery
    });
    // The victim was still registered when the first post began, so delivery has to notice the
    // removal before reaching it.
    nc.addObserver(&victim, "n", nullptr, [&](const Notification&) { log.push_back("victim"); });
    nc.addObserver(&last, "n", nullptr, [&](const Notification&) { log.push_back("last"); });
    nc.post("n", nullptr);
    nc.post("n", nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"self", "last", "last"}));
    EXPECT_EQ(nc.observationCount(&self), 0);
    EXPECT_EQ(nc.observationCount(&victim), 0);
}

TEST(NotificationCenter, RemoveByNameAndSender) {
    NotificationCenter nc;
    int obs = 0, s1 = 0, s2 = 0;
    nc.addObserver(&obs, "a", &s1, [](const Notification&) {});
    nc.addObserver(&obs, "a", &s2, [](const Notification&) {});
    nc.addObserver(&obs, "b", nullptr, [](const Notification&) {});
    // Name and sender must both match, so the "a" observation for s2 stays and the count is 1.
    nc.removeObserver(&obs, "a", &s1);
    EXPECT_EQ(nc.observationCount(&obs, "a"), 1);
    nc.removeObserver(&obs, "", &s2);
    EXPECT_EQ(nc.observationCount(&obs, "a"), 0);
    EXPECT_EQ(nc.observationCount(&obs, "b"), 1);
    nc.removeObserver(&obs, "b", nullptr);
    EXPECT_EQ(nc.observationCount(&obs), 0);
}

TEST(NotificationCenter, ObserverAddedDuringDeliveryHearsOnlyLaterPosts) {
    NotificationCenter nc;
    int a = 0, b = 0;
    int bCalls = 0;
    nc.addObserver(&a, "n", nullptr, [&](const Notification&) {
        if (nc.observationCount(&b) == 0) nc.addObserver(&b, "n", nullptr, [&](const Notification&) { ++bCalls; });
    });
    nc.post("n", nullptr);
    EXPECT_EQ(bCalls, 0);
    nc.post("n", nullptr);
    EXPECT_EQ(bCalls, 1);
}

TEST(Dictionary, NumberStyleReads) {
    // Integer reads cut 2.75 down to 2 and give 0 for NaN or text. A number is not turned into
    // text, so stringForKey("i") has no value.
    Dictionary d{{"b", true}, {"i", int64_t{3}}, {"d", 2.75}, {"s", std::string("x")}, {"nan", 0.0 / 0.0}};
    EXPECT_EQ(d.integerForKey("b"), 1);
    EXPECT_EQ(d.integerForKey("d"), 2);
    EXPECT_EQ(d.integerForKey("nan"), 0);
    EXPECT_DOUBLE_EQ(d.doubleForKey("i"), 3.0);
    EXPECT_TRUE(d.boolForKey("d"));
    EXPECT_FALSE(d.boolForKey("missing"));
    EXPECT_EQ(d.integerForKey("s"), 0);
    EXPECT_EQ(d.stringForKey("s"), "x");
    EXPECT_EQ(d.stringForKey("i"), std::nullopt);
}
