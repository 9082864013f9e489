// Engine facts the online subsystems read: the default URL parts and the game's net driver.
#pragma once

#include "CoreMinimal.h"

// The engine's URL defaults, from the engine ini's section "URL".
struct FUrlConfig
{
	FString DefaultProtocol;
	FString DefaultName;
	FString DefaultHost;
	FString DefaultPortal;
	FString DefaultSaveExt;
	// The game's listen port unless the ini says otherwise.
	int32 DefaultPort = 7777;

	// Reads Protocol, Name, Host, Portal, SaveExt and Port; a missing key keeps its value.
	void Init();
	void Reset() { *this = FUrlConfig(); }
};

// The port the game's net driver of that online instance listens on; 0 when it has none.
int32 GetPortFromNetDriver(FName InstanceName);
// Told by the game when the net driver of an instance starts listening (0 when it stops).
void SetNetDriverPort(FName InstanceName, int32 Port);
