// The game's game state and player state.
#pragma once

#include "GameFramework/GameStateBase.h"

#define VOSTREL_API

class VOSTREL_API AQoPlayerState : public APlayerState
{
	DECLARE_KOVO_CLASS(AQoPlayerState, APlayerState)

public:
	// Whether the player is talking in voice chat, and whether the local user muted them.
	// One byte each, side by side.
	uint8 bIsTalking = 0;
	uint8 bIsVoiceMuted = 0;
};

class VOSTREL_API AQoGameState : public AGameStateBase
{
	DECLARE_KOVO_CLASS(AQoGameState, AGameStateBase)
};
