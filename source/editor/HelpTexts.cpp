/*
 * Maps a hover-zone id to its help text in Japanese and English, and hands the pair to
 * CorvaneTheme::localized, which returns the one for the display language. forZone scans a fixed
 * table of ten rows, one per zone the help bar knows; an id that matches no row gives an empty
 * string. idle gives the hint for when no zone is under the mouse, picked the same way. All the
 * texts are constant string literals, so both functions read only fixed data.
 */
#include "editor/HelpTexts.h"

#include "editor/CorvaneTheme.h"

namespace
{
// One row of the table: the zone id the help bar receives, then the same help in both languages,
// all pointing at string literals.
struct ZoneHelp
{
    const char* zone;
    const char* japanese;
    const char* english;
};

// Japanese texts end without a full stop and keep an ASCII blank around Latin
// words and digits; English texts end with one.
constexpr ZoneHelp zoneHelp[] = {
    { "shine",
        "伴奏に声が埋もれるなら上げます。点が光っている間は、サ行が痛くならないよう自動で抑えています。BRISKA と一緒に使うときは控えめに",
        "Turn up if the music buries your voice. While the dot is lit, harsh S sounds are softened. Go easy with BRISKA." },
    { "space",
        "ホールで歌っているような響きを足します。上げるほど広く、長く響きます",
        "Adds the sound of singing in a hall. Higher is wider and longer." },
    { "echo",
        "カラオケのエコーです。上げるほど大きく、長く繰り返します",
        "Karaoke echo. Higher is louder and repeats longer." },
    { "pitch",
        "外れた音を近い音へ寄せます。40 くらいが自然、上げるほどはっきり寄せます",
        "Pulls off notes to the nearest note. Around 40 sounds natural; higher pulls harder." },
    { "robot",
        "点けるとケロケロした機械的な声になります（音の移り目が段差のように切り替わります）。消すと移り目とビブラートを残したまま自然に寄せます",
        "On: the stepped robot sound (notes jump from one to the next). Off: pulls to the note naturally, keeping the moves between notes and the vibrato." },
    { "needle",
        "聞いている人に届く声が、近い音より低いか高いかを示します。PITCH を上げるほど真ん中に寄ります",
        "Shows if the voice your listeners hear is flat or sharp of the nearest note. Higher PITCH keeps it centred." },
    { "key",
        "AUTO を押して 1 コーラス（約 20 秒）歌うと曲の音を聞き取ります。Music 入力に曲を送れば数秒で聞き取ります。もう一度押すと中止。ALL ならすべての音に寄せます",
        "Press AUTO and sing one chorus (about 20 s), or play the song into the Music input (a few seconds), to detect its notes. Press again to cancel. ALL pulls to every note." },
    { "sing",
        "歌うときに点けます。消すと素の声に戻ります（曲間のトーク用。響きは途中で切れません）",
        "Turn on to sing. Off gives your plain voice for talk between songs; the hall sound fades out naturally." },
    { "preset",
        "曲の雰囲気に合わせて選べます。選んだあとにノブを動かしてもかまいません",
        "Pick a setting for the mood of the song. You can still turn the knobs afterwards." },
    { "out",
        "歌っているときにバーが帯の中に入っていれば、配信で聞きやすい大きさです",
        "If the bar stays inside the band while you sing, your voice is at an easy-to-hear streaming level." },
};

// The idle hint in the same two languages, and kept to the same stop rules as the table rows
// above.
constexpr const char* idleJapanese = "ノブにマウスを乗せると、何が良くなるかをここに出します";
constexpr const char* idleEnglish = "Hover over a knob to see what it improves.";
} // namespace

juce::String HelpTexts::forZone (const juce::String& zone)
{
    // A linear scan that compares the id against each row in table order; if two rows ever shared
    // an id, the first one would win.
    for (const auto& help : zoneHelp)
        if (zone == help.zone)
            return CorvaneTheme::localized (help.japanese, help.english);
    // An empty result tells InfoBar that this zone has no help, and InfoBar then shows the idle
    // hint instead.
    return {};
}

juce::String HelpTexts::idle()
{
    return CorvaneTheme::localized (idleJapanese, idleEnglish);
}
