#include "RtspAssistantAgent.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <PropertyList.h>
#include <UserAgents.h>

#include "SysLog.h"

namespace rtspassistant {
namespace {

constexpr char kDefaultLabel[] = "com.Vuri.Razoza.VirtualCamera.Assistant";
constexpr char kAssistantProgram[] = "com.Vuri.VirtualCameraRtsp";

struct AgentFile {
  QString label = QString::fromLatin1(kDefaultLabel);
  QStringList programArguments;
};

AgentFile readAgentFile() {
  AgentFile agent;
  const QVariantMap dict = vuri::sys::plist::load(agentFilePath());
  const QString label = dict.value(QStringLiteral("Label")).toString();
  if (!label.isEmpty())
    agent.label = label;
  agent.programArguments = dict.value(QStringLiteral("ProgramArguments")).toStringList();
  const QString program = dict.value(QStringLiteral("Program")).toString();
  if (!program.isEmpty()) {
    if (agent.programArguments.isEmpty())
      agent.programArguments.append(program);
    else
      agent.programArguments.first() = program;
  }
  // Without an agent file the assistant that ships beside the program runs.
  const QString sibling =
      QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(kAssistantProgram);
  if (agent.programArguments.isEmpty() && !QFileInfo::exists(agentFilePath()) &&
      QFileInfo(sibling).isExecutable())
    agent.programArguments.append(sibling);
  return agent;
}

}  // namespace

QString agentFilePath() {
  return QDir::homePath() +
         QStringLiteral("/Library/LaunchAgents/%1.plist").arg(QLatin1String(kDefaultLabel));
}

bool load() {
  const AgentFile agent = readAgentFile();
  if (agent.programArguments.isEmpty()) {
    sysLog("%s: no program to load in %s", "launchAgentLoad", LOGSTR(agentFilePath()));
    return false;
  }
  if (vuri::sys::UserAgents::isLoaded(agent.label))
    return true;
  const bool ok = vuri::sys::UserAgents::load(agent.label, agent.programArguments.first(),
                                              agent.programArguments.mid(1));
  sysLog("%s: %s loaded: %d", "launchAgentLoad", LOGSTR(agent.label), ok);
  return ok;
}

bool unload() {
  const AgentFile agent = readAgentFile();
  const bool ok = vuri::sys::UserAgents::unload(agent.label);
  sysLog("%s: %s unloaded: %d", "launchAgentUnload", LOGSTR(agent.label), ok);
  return ok;
}

bool isLoaded() { return vuri::sys::UserAgents::isLoaded(readAgentFile().label); }

}  // namespace rtspassistant
