/*
 * Plays the game's sounds through six audio sources held by weak references. createSoundObject
 * builds one root with a child per source, and awake makes that tree persistent and publishes the
 * manager in the static `musicManager`. Effects pass through startIfOpen, which checks the
 * session's isMusicActive, while soundOff and soundOn act separately by muting the sources
 * themselves.
 */
#include "audio/music_manager.h"

#include <nlohmann/json.hpp>

#include "platform/scene/describe.h"
#include "platform/scene/engine.h"
#include "platform/scene/node.h"
#include "state/session.h"

namespace tintaro {

namespace {

// Points at the members themselves so that soundOff and soundOn cover the same set. A new source
// must be added here, or muting will miss it.
std::vector<Weak<AudioSource>*> inOrder(MusicManager& m) {
    return {&m.backgroundSource, &m.clickSource,   &m.ColorCompleteSound,
            &m.SuccessSound,     &m.ballPickSound, &m.ballDropSound};
}

}  // namespace

void MusicManager::awake() {
    // Persists the root and not just this node, because the sources sit on other nodes of the same
    // tree.
    engine().makePersistent(*node().root());
    musicManager = this;
}

void MusicManager::startIfOpen(const Weak<AudioSource>& source) {
    // Checked only when a sound is about to start; a sound already playing is not stopped by it.
    if (!session().globals.isMusicActive) return;
    if (AudioSource* s = source.get()) s->play();
}

void MusicManager::click() {
    startIfOpen(clickSource);
}
void MusicManager::ballPickingSound() {
    startIfOpen(ballPickSound);
}
void MusicManager::colorCompleteSound() {
    startIfOpen(ColorCompleteSound);
}
void MusicManager::successSound() {
    startIfOpen(SuccessSound);
}

void MusicManager::ballDropingSound() {
    // The gate is tested now; the call it schedules plays whatever the gate says by then.
    if (session().globals.isMusicActive) invoke("waterPourSound", kPourSoundDelay);
}

void MusicManager::waterPourSound() {
    if (AudioSource* s = ballDropSound.get()) s->play();
}

// Mutes the background music along with the effects. isMusicActive is left alone, so effects may
// still be started on muted sources.
void MusicManager::soundOff() {
    for (auto* s : inOrder(*this))
        if (AudioSource* a = s->get()) a->setMute(true);
}

void MusicManager::soundOn() {
    for (auto* s : inOrder(*this))
        if (AudioSource* a = s->get()) a->setMute(false);
}

const OperationTable& MusicManager::operations() const {
    static const OperationTable t{
        op("click", &MusicManager::click),
        op("ballPickingSound", &MusicManager::ballPickingSound),
        op("ballDropingSound", &MusicManager::ballDropingSound),
        op("waterPourSound", &MusicManager::waterPourSound),
        op("colorCompleteSound", &MusicManager::colorCompleteSound),
        op("successSound", &MusicManager::successSound),
        op("soundOff", &MusicManager::soundOff),
        op("soundOn", &MusicManager::soundOn),
    };
    return t;
}

void MusicManager::describe(nlohmann::json& out) const {
    out["backgroundSource"] = pathOrNull(backgroundSource);
    out["clickSource"] = pathOrNull(clickSource);
    out["ColorCompleteSound"] = pathOrNull(ColorCompleteSound);
    out["SuccessSound"] = pathOrNull(SuccessSound);
    out["ballPickSound"] = pathOrNull(ballPickSound);
    out["ballDropSound"] = pathOrNull(ballDropSound);
}

void clickSound() {
    // Lets callers play a click without holding the manager; silent when there is none.
    if (MusicManager* m = MusicManager::musicManager.get()) m->click();
}

MusicManager& createSoundObject(Engine& engine) {
    Node& root = engine.createRoot("Music");
    struct Voice {
        const char* field;
        const char* clip;
        Weak<AudioSource> MusicManager::*slot;
    };
    // Each row ties a field name, a clip and a member together. The name becomes both the child
    // node's name and source.field, so a slot paired with the wrong name would play another
    // sound's clip.
    const Voice voices[] = {
        {"backgroundSource", "music", &MusicManager::backgroundSource},
        {"clickSource", "click", &MusicManager::clickSource},
        {"ColorCompleteSound", "complete", &MusicManager::ColorCompleteSound},
        {"SuccessSound", "win", &MusicManager::SuccessSound},
        {"ballPickSound", "pick", &MusicManager::ballPickSound},
        {"ballDropSound", "pour", &MusicManager::ballDropSound},
    };
    auto& manager = root.addComponent<MusicManager>();
    for (const Voice& v : voices) {
        Node& n = root.addChild(v.field);
        auto& source = n.addComponent<AudioSource>();
        source.clip = v.clip;
        source.field = v.field;
        // Compared as string_view because comparing the two char pointers would test addresses,
        // not text. Only the background music loops and starts by itself; the other sources wait
        // for play().
        const bool music = std::string_view(v.field) == "backgroundSource";
        source.loop = music;
        source.playOnAwake = music;
        // Fills the member chosen by the row. The manager keeps just a weak reference, as the
        // source belongs to its node.
        manager.*(v.slot) = &source;
    }
    return manager;
}

}  // namespace tintaro
