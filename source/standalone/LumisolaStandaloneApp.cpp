// The standalone application: LUMISOLA between a microphone and a streaming
// application, on ALSA or JACK, with the window a host would show and a bar
// above it for the audio settings. It takes the framework's place for the
// standalone build only, because the framework's own settings dialog offers
// MIDI inputs, which LUMISOLA never reads.

#include "plugin/LumisolaProcessor.h"
#include "standalone/LmAudioSettings.h"
#include "standalone/StandalonePlayer.h"
#include "standalone/StandaloneSettings.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <atomic>
#include <functional>
#include <memory>

namespace
{
constexpr int numChannels = 2;
constexpr int settingsBarHeight = 30;
constexpr int barMargin = 4;
constexpr int settingsButtonWidth = 110;

/** The bar above the plug-in's window: whether the input is muted, and the
    way to the audio settings. */
class SettingsBar final : public juce::Component, private juce::Value::Listener
{
public:
    SettingsBar (juce::Value muteInput, std::function<void()> openSettings)
        : muted (std::move (muteInput))
    {
        settingsButton.onClick = std::move (openSettings);
        muted.addListener (this);
        addAndMakeVisible (message);
        addAndMakeVisible (settingsButton);
        valueChanged (muted);
    }

    ~SettingsBar() override { muted.removeListener (this); }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff1d2129)); }

    void resized() override
    {
        auto area = getLocalBounds().reduced (barMargin);
        settingsButton.setBounds (area.removeFromRight (settingsButtonWidth));
        message.setBounds (area);
    }

private:
    void valueChanged (juce::Value&) override
    {
        message.setText ((bool) muted.getValue() ? "Audio input is muted to avoid a feedback loop" : "Audio input is live", juce::dontSendNotification);
    }

    juce::Value muted;
    juce::Label message;
    juce::TextButton settingsButton { "Settings..." };
};

/** The application's window: the bar, then the plug-in's own window. */
class StandaloneWindow final : public juce::DocumentWindow
{
public:
    /** settingsChosen runs each time the audio settings close. */
    StandaloneWindow (juce::AudioProcessor& processor, juce::AudioDeviceManager& devices, const juce::Value& muteInput, const juce::Value& musicPair, std::function<void()> settingsChosen)
        : DocumentWindow (LumisolaProcessor::pluginName, juce::Colour (0xff0b0e12), DocumentWindow::minimiseButton | DocumentWindow::closeButton)
        , deviceManager (devices)
        , muted (muteInput)
        , music (musicPair)
        , chosen (std::move (settingsChosen))
        , bar (muteInput, [this] { showSettings(); })
    {
        editor.reset (processor.createEditorIfNeeded());
        content.addAndMakeVisible (bar);
        if (editor != nullptr)
            content.addAndMakeVisible (*editor);
        const auto editorBounds = editor != nullptr ? editor->getLocalBounds() : juce::Rectangle<int> (720, 440);
        content.setSize (editorBounds.getWidth(), editorBounds.getHeight() + settingsBarHeight);
        bar.setBounds (0, 0, editorBounds.getWidth(), settingsBarHeight);
        if (editor != nullptr)
            editor->setTopLeftPosition (0, settingsBarHeight);

        setUsingNativeTitleBar (true);
        setContentNonOwned (&content, true);
        setResizable (false, false);
        centreWithSize (getWidth(), getHeight());
        setVisible (true);
    }

    ~StandaloneWindow() override
    {
        // An open settings dialog goes with the window, while what it saves
        // through is still there.
        delete settingsDialog.getComponent();
        clearContentComponent();
        if (editor != nullptr)
            editor->processor.editorBeingDeleted (editor.get());
        editor.reset();
    }

    void closeButtonPressed() override { juce::JUCEApplication::getInstance()->systemRequestedQuit(); }

private:
    void showSettings()
    {
        juce::DialogWindow::LaunchOptions options;
        options.content.setOwned (new LmAudioSettings (deviceManager, muted, music, chosen));
        options.dialogTitle = "Audio Settings";
        options.dialogBackgroundColour = juce::Colour (0xff1d2129);
        options.escapeKeyTriggersCloseButton = true;
        options.useNativeTitleBar = true;
        options.resizable = false;
        settingsDialog = options.launchAsync();
    }

    juce::AudioDeviceManager& deviceManager;
    juce::Value muted;
    juce::Value music;
    std::function<void()> chosen;
    juce::Component::SafePointer<juce::DialogWindow> settingsDialog;
    juce::Component content;
    SettingsBar bar;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

class LumisolaStandaloneApp final : public juce::JUCEApplication, private juce::Value::Listener
{
public:
    const juce::String getApplicationName() override { return LumisolaProcessor::pluginName; }
    const juce::String getApplicationVersion() override { return LUMISOLA_VERSION; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.folderName = "~/.config";
        options.osxLibrarySubFolder = "Application Support";

        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
        processor = std::make_unique<LumisolaProcessor>();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

        muteInput.addListener (this);
        musicPair.addListener (this);
        settings = std::make_unique<StandaloneSettings> (options.getDefaultFile(), *processor, deviceManager, muteInput, musicPair);
        settings->restore();

        // Value listeners hear of the restored values later; the player
        // must start with them.
        valueChanged (muteInput);
        const auto savedSetup = settings->getSavedAudioSetup();
        deviceManager.initialise (numChannels, numChannels, savedSetup.get(), true);
        player = std::make_unique<StandalonePlayer> (*processor, inputMuted, musicInputPair);
        deviceManager.addAudioCallback (player.get());
        settings->startSaving();

        window = std::make_unique<StandaloneWindow> (*processor, deviceManager, muteInput, musicPair, [this] { settings->saveAudioSetup(); });
    }

    void shutdown() override
    {
        window.reset();
        settings.reset();
        deviceManager.removeAudioCallback (player.get());
        deviceManager.closeAudioDevice();
        player.reset();
        muteInput.removeListener (this);
        musicPair.removeListener (this);
        processor.reset();
    }

    void systemRequestedQuit() override { quit(); }
    void anotherInstanceStarted (const juce::String&) override {}

private:
    void valueChanged (juce::Value&) override
    {
        inputMuted.store ((bool) muteInput.getValue());
        const auto previousPair = musicInputPair.exchange ((int) musicPair.getValue());
        if (previousPair != musicInputPair.load() && player != nullptr)
            StandalonePlayer::switchMusicInputs (deviceManager, previousPair, musicInputPair.load());
    }

    std::unique_ptr<LumisolaProcessor> processor;
    juce::AudioDeviceManager deviceManager;
    juce::Value muteInput;
    juce::Value musicPair { StandalonePlayer::noMusic };
    std::atomic<bool> inputMuted { true };
    std::atomic<int> musicInputPair { StandalonePlayer::noMusic };
    std::unique_ptr<StandalonePlayer> player;
    std::unique_ptr<StandaloneWindow> window;
    std::unique_ptr<StandaloneSettings> settings;
};
} // namespace

// The framework's standalone entry point asks for the application here.
juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new LumisolaStandaloneApp();
}
