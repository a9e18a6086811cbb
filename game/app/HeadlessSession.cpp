// HeadlessSession: the play scene on the virtual clock.
#include "app/HeadlessSession.h"

#include "platform/Device.h"
#include "platform/store/DeviceId.h"
#include "state/Game.h"

namespace fourinarow {

HeadlessSession::HeadlessSession(const GameOptions& options) : _gameState(options.seed), _sceneOptions(options) {}

Result<std::unique_ptr<HeadlessSession>> HeadlessSession::Open(const GameOptions& options) {
  std::unique_ptr<HeadlessSession> session(new HeadlessSession(options));
  HeadlessSession* s = session.get();
  // Never the placeholder id: a back end would see every such run as one shared account.
  Result<std::string> id = DeviceId::Generate();
  if (!id.ok()) return id.status();
  Device::SetUniqueIdentifier(*id);
  s->_engine.RegisterScene(1, Game::GAMESCENENAME, [s](Engine& e) {
    Result<GameSceneObjects> scene = BuildGameScene(e, s->_sceneOptions);
    s->_built = scene.status();
    if (scene.ok()) s->_scene = *scene;
  });
  s->_engine.LoadScene(1);
  if (!s->_built.ok()) return s->_built;
  return session;
}

}  // namespace fourinarow
