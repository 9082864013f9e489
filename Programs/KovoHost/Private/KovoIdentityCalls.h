// The identity service's own operations that the scenario calls beyond the engine interface
// (exchange codes, redirect URLs, token upkeep events). Each call is compiled only when the
// identity has the operation; when it does not, the call reports false and the step fails.
#pragma once

#include "CoreMinimal.h"
#include "OnlineIdentityKovo.h"

#include <functional>
#include <string>
#include <tuple>
#include <type_traits>

namespace KovoHost
{
// The decayed type of parameter N of a member function.
template <size_t N, typename MemberFunction>
struct TMemberParam;

template <size_t N, typename Class, typename Ret, typename... Params>
struct TMemberParam<N, Ret (Class::*)(Params...)>
{
	using Type = std::remove_cvref_t<std::tuple_element_t<N, std::tuple<Params...>>>;
};

template <size_t N, typename Class, typename Ret, typename... Params>
struct TMemberParam<N, Ret (Class::*)(Params...) const> : TMemberParam<N, Ret (Class::*)(Params...)>
{
};

// (success, seconds the new token lives, error)
using FTokenEvent = std::function<void(bool, double, const FString&)>;
// (success, seconds the code lives, creating client, code, error); the code is a secret.
using FExchangeCodeEvent = std::function<void(bool, double, const FString&, const FString&, const FString&)>;
// (success, redirect URL or the destination on failure); the URL carries an exchange code.
using FRedirectUrlEvent = std::function<void(bool, const FString&)>;

template <typename T>
bool BindRefreshAuthComplete(T& Identity, FTokenEvent Event)
{
	if constexpr (requires { &T::AddOnRefreshAuthCompleteDelegate_Handle; })
	{
		using FDelegate = typename TMemberParam<0, decltype(&T::AddOnRefreshAuthCompleteDelegate_Handle)>::Type;
		Identity.AddOnRefreshAuthCompleteDelegate_Handle(FDelegate::CreateLambda(
			[Event](bool bWasSuccessful, const auto& /*OldToken*/, const auto& NewToken, const FString& Error)
			{
				Event(bWasSuccessful, NewToken.ExpiresIn, Error);
			}));
		return true;
	}
	return false;
}

template <typename T>
bool BindVerifyAuthComplete(T& Identity, FTokenEvent Event)
{
	if constexpr (requires { &T::AddOnVerifyAuthCompleteDelegate_Handle; })
	{
		using FDelegate = typename TMemberParam<0, decltype(&T::AddOnVerifyAuthCompleteDelegate_Handle)>::Type;
		Identity.AddOnVerifyAuthCompleteDelegate_Handle(FDelegate::CreateLambda(
			[Event](bool bWasSuccessful, const auto& /*Token*/, const auto& Verify, const FString& Error)
			{
				Event(bWasSuccessful, Verify.ExpiresIn, Error);
			}));
		return true;
	}
	return false;
}

template <typename T>
bool BindGenerateExchangeCodeComplete(T& Identity, FExchangeCodeEvent Event)
{
	if constexpr (requires { &T::AddOnGenerateExchangeCodeCompleteDelegate_Handle; })
	{
		using FDelegate = typename TMemberParam<0, decltype(&T::AddOnGenerateExchangeCodeCompleteDelegate_Handle)>::Type;
		Identity.AddOnGenerateExchangeCodeCompleteDelegate_Handle(FDelegate::CreateLambda(
			[Event](bool bWasSuccessful, const FUniqueNetId& /*UserId*/, const auto& Code, const FString& Error)
			{
				Event(bWasSuccessful, Code.ExpiresInSeconds, Code.CreatingClientId, Code.Code, Error);
			}));
		return true;
	}
	return false;
}

// False when the identity has no such operation; otherwise OutStarted is what it answered.
template <typename T>
bool GenerateExchangeCode(T& Identity, const FUniqueNetId& UserId, bool& OutStarted)
{
	if constexpr (requires(T& I, const FUniqueNetId& Id) { I.GenerateExchangeCode(Id); })
	{
		OutStarted = Identity.GenerateExchangeCode(UserId);
		return true;
	}
	return false;
}

template <typename T>
bool GenerateAuthRedirectUrl(T& Identity, const FUniqueNetId& UserId, const FString& Destination, FRedirectUrlEvent Event, bool& OutStarted)
{
	if constexpr (requires { &T::GenerateAuthRedirectUrl; })
	{
		using FDelegate = typename TMemberParam<2, decltype(&T::GenerateAuthRedirectUrl)>::Type;
		OutStarted = Identity.GenerateAuthRedirectUrl(UserId, Destination,
			FDelegate::CreateLambda([Event](bool bWasSuccessful, const FUniqueNetId& /*UserId*/, const FString& Url)
				{
					Event(bWasSuccessful, Url);
				}),
			false);
		return true;
	}
	return false;
}
} // namespace KovoHost
