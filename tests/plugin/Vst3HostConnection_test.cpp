// The host side's context and connection with the built bundle: each processor, initialised with
// the host's context, is joined with a controller stand-in; activation sends the texts and the
// token through the processor's point to the stand-in, and what the stand-in sends reaches the
// processor through its own point.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/Vst3HostContext.h"
#include "host/Vst3Module.h"

namespace {

using namespace vst3;

// Keeps what the point forwards to the controller's side.
class ControllerSide : public RefCounted<IConnectionPoint> {
  public:
    tresult connect(IConnectionPoint *inOther) override {
        peer = inOther;
        return Result::kOk;
    }
    tresult disconnect(IConnectionPoint *) override {
        peer = nullptr;
        return Result::kOk;
    }
    tresult notify(IMessage *inMessage) override {
        int64_t token = 0;
        if (hasMessageId(inMessage, "audioPtr") &&
            inMessage->getAttributes()->getInt("ptr", token) == Result::kOk)
            tokens.push_back(token);
        std::string text;
        if (readTextMessage(inMessage, text))
            texts.push_back(text);
        return Result::kOk;
    }
    IConnectionPoint *peer = nullptr;
    std::vector<int64_t> tokens;
    std::vector<std::string> texts;
};

TEST(Vst3HostConnection, ActivationReachesTheControllerSideThroughTheHostsPoint) {
    std::string error;
    auto module = vsthost::Vst3Module::load(std::string(KESTREL_PLUGIN_DIR) + "/Kestrel2.vst3", &error);
    ASSERT_NE(module, nullptr) << error;
    IPluginFactory *factory = module->factory();
    Ref<vsthost::Vst3HostContext> host(new vsthost::Vst3HostContext);
    std::vector<int64_t> seen;
    for (int32_t i = 0; i < factory->countClasses(); ++i) {
        PClassInfo info;
        ASSERT_EQ(factory->getClassInfo(i, &info), Result::kOk);
        if (std::string(info.category) != kAudioModuleClass)
            continue;
        SCOPED_TRACE(info.name);
        Ref<IComponent> component;
        ASSERT_EQ(factory->createInstance(info.cid, IComponent::kIid.data(),
                                          reinterpret_cast<void **>(component.adopt())),
                  Result::kOk);
        ASSERT_EQ(component->initialize(host.get()), Result::kOk);
        Ref<IConnectionPoint> componentPoint;
        ASSERT_EQ(component->queryInterface(IConnectionPoint::kIid.data(),
                                            reinterpret_cast<void **>(componentPoint.adopt())),
                  Result::kOk);
        Ref<ControllerSide> controller(new ControllerSide);
        Ref<vsthost::Vst3Connection> connection(new vsthost::Vst3Connection);
        ASSERT_TRUE(connection->join(componentPoint.get(), controller.get()));
        EXPECT_FALSE(connection->join(componentPoint.get(), controller.get())); // joined once
        EXPECT_EQ(controller->peer, connection->controllerPoint());

        const int made = host->messagesMade();
        ASSERT_EQ(component->setActive(1), Result::kOk);
        ASSERT_EQ(component->setActive(0), Result::kOk);
        EXPECT_EQ(host->messagesMade(), made + 3); // the messages are the host's
        EXPECT_EQ(connection->forwarded(),
                  (std::vector<std::string>{"TextMessage", "audioPtr", "TextMessage"}));
        EXPECT_EQ(controller->texts, (std::vector<std::string>{"AM_VST3_Processor::setActive (true)",
                                                               "AM_VST3_Processor::setActive (false)"}));
        ASSERT_EQ(controller->tokens.size(), 1u);
        EXPECT_NE(controller->tokens[0], 0);
        for (int64_t token : seen)
            EXPECT_NE(controller->tokens[0], token); // one token per instance
        seen.push_back(controller->tokens[0]);

        // The other way: a text from the controller's side reaches the processor.
        EXPECT_EQ(sendTextMessage(controller->peer, host.get(), "hello"), Result::kOk);
        EXPECT_EQ(connection->forwarded().back(), "TextMessage");

        connection->leave();
        EXPECT_EQ(controller->peer, nullptr);
        EXPECT_EQ(component->terminate(), Result::kOk);
    }
    EXPECT_EQ(seen.size(), 4u);
}

} // namespace
