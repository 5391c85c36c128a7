// The streaming nodes inside the live engine: registered at its rebuilds, rendered by its audio
// callback, and reporting to the page through its pump.
#include "EngineTestSupport.h"
#include "IPCTestSupport.h"

#include "elem/ReturnCode.h"

#include <gtest/gtest.h>

namespace revura::test
{

// Builds a graph in which the engine's own receiver, named "Mix", should pick up what its
// transmitter, named "Lead", sends. It then renders until both output channels hold the constants
// fed to the transmitter.
TEST (IPCEngine, AnEngineHearsItsOwnTransmitterAndThePageSeesBothStatusEvents)
{
    EngineHarness h;
    // The engine is prepared and its runtime rebuilt before instructions are applied, because the
    // nodes are registered at that rebuild.
    h.engine->prepare (48000.0, 128);
    h.engine->rebuildElemRuntime ("", true);
    ASSERT_EQ (h.engine->applyInstructions (
                   R"([[0,1,"root"],[3,1,"channel",0],[0,2,"root"],[3,1,"fadeInMs",0],[3,2,"fadeInMs",0],[3,2,"channel",1],)"
                   R"([0,10,"revura::ipc_receive"],[3,10,"name","Mix"],[3,10,"channels",2],)"
                   R"([0,20,"revura::ipc_transmit"],[3,20,"name","Lead"],)"
                   R"([0,21,"const"],[3,21,"value",0.25],[0,22,"const"],[3,22,"value",-0.5],[2,20,21,0],[2,20,22,0],)"
                   R"([0,30,"add"],[2,30,10,0],[2,30,20,0],[0,31,"add"],[2,31,10,1],[2,31,20,1],)"
                   R"([2,1,30,0],[2,2,31,0],[4,[1,2]],[5]])"),
               elem::ReturnCode::Ok);

    // Scripts calling the page's receive function are gathered over every loop pass and cleared
    // after each one. That way, status events from early blocks are still searched once the audio
    // settles.
    std::string documents;
    // Each pass renders one block and pumps outgoing events. eventually repeats this until every
    // sample of the left channel is 0.25 and every sample of the right is -0.5.
    const auto plays = eventually ([&] {
        const auto block = h.processBlock (128);
        h.engine->pumpOutgoingEvents();
        for (const auto& script : h.scriptsCalling ("__receiveQueuedEvents__"))
            documents += script;
        h.scripts->clear();

        const auto* left = block.getReadPointer (0);
        const auto* right = block.getReadPointer (1);
        return std::all_of (left, left + 128, [] (float x) { return x == 0.25f; })
            && std::all_of (right, right + 128, [] (float x) { return x == -0.5f; });
    });
    ASSERT_TRUE (plays);

    // Both the transmit and the receive status must have reached the page, each naming its own
    // node.
    EXPECT_NE (documents.find (R"("type": "ipc:tx:status")"), std::string::npos) << documents;
    EXPECT_NE (documents.find (R"("source": "Lead")"), std::string::npos) << documents;
    EXPECT_NE (documents.find (R"("type": "ipc:rx:status")"), std::string::npos) << documents;
    EXPECT_NE (documents.find (R"("source": "Mix")"), std::string::npos) << documents;
}

} // namespace revura::test
