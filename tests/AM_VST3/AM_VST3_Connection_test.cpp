// How the processor shares its audio manager: the registry of tokens, the messages it sends its
// peer on activation, the messages it takes, the program name it starts with, and engine-side
// changes from the audio thread, other threads and the meter watch reaching the host.
#include <gtest/gtest.h>

#include <thread>

#include "AM_VST3/AM_VST3_InstanceRegistry.h"
#include "AM_VST3/Vst3TestHost.h"
#include "foundation/AM_AudioThreadLog.h"
#include "support/ConsoleCapture.h"
#include "support/LogCapture.h"

namespace {

using namespace vst3;
using namespace vst3test;
using Registry = AM_VST3_InstanceRegistry;

TEST(Vst3InstanceRegistry, ATokenResolvesOnlyWhileAHolderKeepsItsManager) {
    auto man = std::make_shared<testproduct::TestProductAudioMan>(AM_Edition::kPipit);
    const Registry::Token token = Registry::add(man);
    ASSERT_NE(token, Registry::kNoToken);
    EXPECT_NE(Registry::add(man), token); // never given twice
    EXPECT_EQ(Registry::find(token, AM_Edition::kPipit), man);
    EXPECT_EQ(Registry::find(token, AM_Edition::kKestrel2), nullptr); // another edition's controller
    EXPECT_EQ(Registry::find(token + 1000, AM_Edition::kPipit), nullptr);
    EXPECT_EQ(Registry::find(Registry::kNoToken, AM_Edition::kPipit), nullptr);
    // A raw address is no token.
    EXPECT_EQ(Registry::find(reinterpret_cast<intptr_t>(man.get()), AM_Edition::kPipit), nullptr);

    std::weak_ptr<AM_AudioMan> watch = man;
    std::shared_ptr<AM_AudioMan> share = Registry::find(token, AM_Edition::kPipit);
    man.reset();
    EXPECT_FALSE(watch.expired()); // the share keeps it
    share.reset();
    EXPECT_TRUE(watch.expired()); // the registry holds none
    EXPECT_EQ(Registry::find(token, AM_Edition::kPipit), nullptr);

    auto other = std::make_shared<testproduct::TestProductAudioMan>(AM_Edition::kPipit);
    const Registry::Token forgotten = Registry::add(other);
    Registry::remove(forgotten);
    EXPECT_EQ(Registry::find(forgotten, AM_Edition::kPipit), nullptr);
}

TEST(Vst3ProcessorConnection, ActivationSendsTextsAndTheRegistryToken) {
    Ref<MessageMaker> host(new MessageMaker);
    RecordingPeer peer;
    std::weak_ptr<AM_AudioMan> watch;
    std::shared_ptr<AM_AudioMan> controllerShare;
    {
        Processor fx(AM_Edition::kKRev, host.get(), &peer); // activates once
        ASSERT_EQ(peer.received.size(), 2u);
        EXPECT_EQ(peer.received[0].id, "TextMessage");
        EXPECT_EQ(peer.received[0].text, "AM_VST3_Processor::setActive (true)");
        EXPECT_EQ(peer.received[1].id, "audioPtr");
        ASSERT_TRUE(peer.received[1].hasPtr);
        EXPECT_EQ(peer.received[1].ptr, fx.processor->getInstanceToken());
        controllerShare = Registry::find(peer.received[1].ptr, AM_Edition::kKRev);
        EXPECT_EQ(controllerShare.get(), fx.processor->getAudioMan());
        watch = controllerShare;

        fx.processor->setActive(0);
        ASSERT_EQ(peer.received.size(), 3u);
        EXPECT_EQ(peer.received[2].text, "AM_VST3_Processor::setActive (false)");
    }
    // The processor is gone; the controller's share keeps the manager, unreachable by token.
    EXPECT_EQ(peer.received.back().text, "AM_VST3_Processor::setActive (false)");
    EXPECT_FALSE(watch.expired());
    EXPECT_EQ(controllerShare->getParaMan()->myMeterListener, nullptr);
    EXPECT_EQ(Registry::find(peer.received[1].ptr, AM_Edition::kKRev), nullptr);
    controllerShare.reset();
    EXPECT_TRUE(watch.expired());
}

TEST(Vst3ProcessorConnection, WithoutHostMessagesNothingIsSent) {
    LogCapture log;
    RecordingPeer peer;
    Processor fx(AM_Edition::kKestrel2, nullptr, &peer);
    EXPECT_TRUE(peer.received.empty());
    EXPECT_TRUE(log.contains("allocateMessage() doesn't deliver!"));
}

TEST(Vst3ProcessorConnection, TakesTextMessagesAndIgnoresItsOwnTokenComingBack) {
    Ref<MessageMaker> host(new MessageMaker);
    Processor fx(AM_Edition::kKestrel2, host.get());
    ConsoleCapture console;
    Ref<IMessage> text(allocateMessage(host.get()));
    text->setMessageID("TextMessage");
    text->getAttributes()->setString("Text", u"hello \u00e9");
    EXPECT_EQ(fx.processor->notify(text.get()), Result::kOk);
    EXPECT_EQ(console.text(), "[AM_VST3_Processor] received: hello \xC3\xA9\n");

    console.clear();
    Ref<IMessage> token(allocateMessage(host.get()));
    token->setMessageID("audioPtr");
    token->getAttributes()->setInt("ptr", fx.processor->getInstanceToken());
    EXPECT_EQ(fx.processor->notify(token.get()), Result::kFalse);
    EXPECT_EQ(fx.processor->notify(nullptr), Result::kInvalidArgument);
    EXPECT_EQ(console.text(), "");
}

TEST(Vst3ProcessorConnection, StartsWithTheProgramNameInitialize) {
    Processor fx;
    Ref<MemoryStream> stream(new MemoryStream);
    ASSERT_EQ(fx.processor->getState(stream.get()), Result::kOk);
    const std::string text(stream->bytes().begin() + 4, stream->bytes().end());
    EXPECT_EQ(text.rfind("#pgm=initialize\n", 0), 0u);
}

TEST(Vst3ProcessorConnection, EngineChangesMeetersAndOtherThreadsReachTheHost) {
    Processor fx;
    const int level = fx.man().indexOf("Tone", "Level");
    const int peak = fx.man().indexOf("Tone", "Peak");
    ASSERT_GE(peak, 0);
    AM_ParaMan *paraMan = fx.man().getParaMan();
    ASSERT_EQ(paraMan->myMeterListener, static_cast<AM_MeterListener *>(fx.processor));

    // A meter the watch reports and an engine change through the host callback, one block.
    paraMan->myMeterListener->parameterChanged(peak, 0.5f);
    fx.man().setParameter(level, 25.0f, false);
    fx.man().callHost(1, level);
    Changes out;
    ASSERT_EQ(fx.run(32, nullptr, nullptr, &out), Result::kOk);
    ASSERT_EQ(out.queues.size(), 2u);
    EXPECT_EQ(out.queues[0]->getParameterId(), AM_VST3_Processor::kInternalIdBase + uint32_t(peak));
    EXPECT_DOUBLE_EQ(out.queues[0]->points[0].second, 0.5);
    EXPECT_EQ(out.queues[1]->getParameterId(), ParamID(fx.man().getPublishedID(level)));
    EXPECT_DOUBLE_EQ(out.queues[1]->points[0].second, 0.25);

    // Changes from another thread while blocks run: each arrives once, none lost below the size
    // (the meter watch may add its own reports between them).
    constexpr int kChanges = 600;
    const ParamID levelId = ParamID(fx.man().getParameterInfo(level, false)->publishedId); // automatable
    int arrived = 0;
    auto runBlock = [&] {
        Changes block;
        ASSERT_EQ(fx.run(16, nullptr, nullptr, &block), Result::kOk);
        for (const auto &queue : block.queues)
            arrived += queue->getParameterId() == levelId ? 1 : 0;
    };
    std::thread other([&] {
        for (int i = 0; i < kChanges; ++i)
            fx.processor->parameterChanged(level, 25.0f);
    });
    for (int i = 0; i < 200 && arrived < kChanges / 2; ++i)
        runBlock();
    other.join();
    runBlock();
    EXPECT_EQ(arrived, kChanges);
}

TEST(Vst3ProcessorConnection, TheProgramChangeIdIsLoggedAsABadParameter) {
    LogCapture log;
    Processor fx;
    AM_AudioThreadLog::flush();
    log.clear();
    Changes changes;
    changes.add(AM_VST3_Processor::kProgramChangeId, {{0, 1.0}});
    changes.add(202080, {{0, 1.0}}); // a channel that does not exist: ignored silently
    ASSERT_EQ(fx.run(32, &changes), Result::kOk);
    AM_AudioThreadLog::flush();
    EXPECT_TRUE(log.contains("VST3 got bad parameter 300000"));
    EXPECT_FALSE(log.contains("202080"));
}

} // namespace
