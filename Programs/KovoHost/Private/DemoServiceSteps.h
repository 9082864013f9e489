// Scenario steps of the game-facing services: service status and availability, the waiting room,
// a purchase from the catalog (prices, billing, wallet, order), the game profile, voice, and a
// notification over STOMP.
#pragma once

#include "DemoScenario.h"

#include "CoreMinimal.h"

class FOnlineSubsystemKovo;
class FUniqueNetId;

namespace DemoSteps
{
// The bulk status of the game's services, then the availability of the game's own.
FStepResult ServiceStatus(FStepRunner& Runner, FOnlineSubsystemKovo& Kovo);
FStepResult ServiceAvailability(FStepRunner& Runner, FOnlineSubsystemKovo& Kovo);
// Queues in the game's waiting room until the backend lets the player in.
FStepResult WaitingRoom(FStepRunner& Runner, FOnlineSubsystemKovo& Kovo);
// The catalog's offer with the price engine's price applied.
FStepResult BrowseCatalog(FStepRunner& Runner, FOnlineSubsystemKovo& Kovo, const FString& OfferId);
// Signs in for purchases (with the player's password) and reads the default billing account and the wallet.
FStepResult BillingAndWallet(FStepRunner& Runner, FOnlineSubsystemKovo& Kovo, const FUniqueNetId& UserId, const FString& Login,
	const FString& Password);
// Orders the offer, checks the order out from the wallet and has it fulfilled; the wallet must show the price.
FStepResult BuyOffer(FStepRunner& Runner, FOnlineSubsystemKovo& Kovo, const FUniqueNetId& UserId, const FString& OfferId);
// Loads the player's game profile and changes it with a profile command.
FStepResult GameProfile(FStepRunner& Runner, FOnlineSubsystemKovo& Kovo, const FUniqueNetId& UserId, const FString& DisplayName);
// Loads the voice plug-in, logs the player in to voice and joins and leaves a channel, with
// tokens from the game service.
FStepResult VoiceChannel(FStepRunner& Runner, FOnlineSubsystemKovo& Kovo, const FUniqueNetId& UserId, const FString& Channel);
// Subscribes to the player's notifications over STOMP, has the game service push one through
// the broker, and waits for it to arrive.
FStepResult StompNotification(FStepRunner& Runner, FOnlineSubsystemKovo& Kovo, const FUniqueNetId& UserId);
} // namespace DemoSteps
