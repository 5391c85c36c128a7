#pragma once

#include "engine/IPCStatusBroadcaster.h"
#include "engine/Runtime.h"
#include "engine/nodes/CaptureNode.h"

#include <functional>
#include <string>

namespace revura
{

/** Receives one node type: its name and its factory. */
using NodeTypeRegistrar = std::function<void (const std::string& type, Runtime<float>::NodeFactory factory)>;

/** The program's node types that every runtime carries from its creation on: "revura::beat_time",
    "revura::fft" and "revura::sample_seq_stretch". */
void registerCustomNodes (Runtime<float>& runtime);

/** The graph-side node types registered at every rebuild: "revura::ppq_time" and
    "revura::capture", whose takes are written to the files the provider names (an empty
    provider discards them). */
struct BasicElementaryAudioNodes
{
    static void forEach (const NodeTypeRegistrar& add, CaptureFileProvider captureFiles);
};

/** A new file for a captured take: a fresh UUID with ".wav" in the user-audio folder (private
    to the user, made when missing: makeUserAudioFolder). Empty, with the failure logged, when
    the folder cannot be made. Any thread. */
std::string newUserAudioCaptureFile();

/** The host transport node types: "revura::host_bpm", "revura::host_ppq",
    "revura::host_playback_state" and "revura::host_time_signature". */
struct PluginElementaryNodes
{
    static void forEach (const NodeTypeRegistrar& add);
};

/** The streaming node types, registered at rebuilds of the live engine only:
    "revura::ipc_transmit" and "revura::ipc_receive", both reporting to the engine's status ring. */
struct IPCElementaryNodes
{
    static void forEach (const NodeTypeRegistrar& add, IPCStatusBroadcaster& statusBroadcaster);
};

/** A registrar that adds to the runtime; a name the runtime knows keeps its first factory. */
NodeTypeRegistrar registrarFor (Runtime<float>& runtime);

} // namespace revura
