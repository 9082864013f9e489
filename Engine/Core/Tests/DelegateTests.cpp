/*
 * Exercises delegates and multicast events: passing payloads, losing the bound object, and
 * changing an event while it broadcasts. Handlers don't assert on their arguments; they append
 * formatted text to a log, and the test then compares the whole log, which checks the order and
 * number of calls as well as the values. The multicast tests share a fixture that gtest builds
 * anew for each test, so handlers never carry over. The last test creates handles on several
 * threads at once and looks for duplicates.
 */
#include "CoreTypes.h"
#include "Containers/Array.h"
#include "Containers/Set.h"
#include "Delegates/Delegate.h"
#include "Strings/String.h"
#include "Templates/SharedPointer.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace
{
	DECLARE_DELEGATE_TwoParams(FOnComplete, bool, const FString&);
	DECLARE_DELEGATE_RetVal_OneParam(int32, FOnQuery, int32);
	DECLARE_MULTICAST_DELEGATE_OneParam(FOnEvent, int32);

	// The shared-from-this base lets a binding made from a plain pointer, such as
	// CreateThreadSafeSP or CreateWeakLambda below, find the shared owner and notice when it is
	// gone.
	struct FListener : TSharedFromThis<FListener>
	{
		TArray<FString> Calls;

		// The first two arguments come from the call and the last two from the payload, so a
		// logged "1:e:0:raw" shows that both arrived and in which order.
		void OnComplete(bool bOk, const FString& Error, int32 LocalUserNum, FString Tag)
		{
			Calls.Add(FString::Printf(TEXT("%d:%s:%d:%s"), bOk, *Error, LocalUserNum, *Tag));
		}
		void OnEvent(int32 Value) { Calls.Add(FString::Printf(TEXT("event %d"), Value)); }
		int32 Add(int32 Value, int32 Extra) const { return Value + Extra; }
	};

	TArray<FString> GStaticCalls;
	void StaticComplete(bool bOk, const FString& Error, FString Payload)
	{
		GStaticCalls.Add(FString::Printf(TEXT("%d:%s:%s"), bOk, *Error, *Payload));
	}

	TEST(Delegate, PayloadsFollowTheCallArguments)
	{
		// The log is global and would keep its entries when the tests are repeated in one process.
		GStaticCalls.Reset();
		TSharedRef<FListener> Listener = MakeShared<FListener>();

		FOnComplete Static = FOnComplete::CreateStatic(&StaticComplete, FString(TEXT("p")));
		// A raw binding does not keep the listener alive; Listener stays in scope until the calls
		// are done.
		FOnComplete Raw = FOnComplete::CreateRaw(&Listener.Get(), &FListener::OnComplete, 0, FString(TEXT("raw")));
		FOnComplete SP;
		SP.BindSP(Listener, &FListener::OnComplete, 1, FString(TEXT("sp")));
		FOnComplete ThisSP = FOnComplete::CreateThreadSafeSP(&Listener.Get(), &FListener::OnComplete, 2, FString(TEXT("this")));
		FString Captured;
		FOnComplete Lambda = FOnComplete::CreateLambda([&Captured](bool, const FString& Error, int32 N) { Captured = FString::Printf(TEXT("%s%d"), *Error, N); }, 5);

		// The order of this list fixes the order of the entries expected in Listener->Calls.
		for (const FOnComplete* Delegate : {&Static, &Raw, &SP, &ThisSP, &Lambda})
		{
			EXPECT_TRUE(Delegate->IsBound());
			EXPECT_TRUE(Delegate->ExecuteIfBound(true, TEXT("e")));
		}
		EXPECT_EQ(GStaticCalls, (TArray<FString>{TEXT("1:e:p")}));
		EXPECT_EQ(Listener->Calls, (TArray<FString>{TEXT("1:e:0:raw"), TEXT("1:e:1:sp"), TEXT("1:e:2:this")}));
		EXPECT_EQ(Captured, FString(TEXT("e5")));

		// Also covers a const method and a return value: 5 from the call plus 10 from the payload
		// gives 15.
		const FOnQuery Query = FOnQuery::CreateSP(Listener, &FListener::Add, 10);
		EXPECT_EQ(Query.Execute(5), 15);

		FOnComplete Unbound;
		EXPECT_FALSE(Unbound.IsBound());
		EXPECT_FALSE(Unbound.ExecuteIfBound(false, TEXT("")));
		EXPECT_FALSE(Unbound.GetHandle().IsValid());
		Raw.Unbind();
		EXPECT_FALSE(Raw.IsBound());
	}

	TEST(Delegate, SharedPointerBindingsLapseWithTheirObject)
	{
		// This must stay the only strong reference, or Reset below would not destroy the listener
		// and nothing would lapse.
		TSharedPtr<FListener> Listener = MakeShared<FListener>();
		FOnComplete SP = FOnComplete::CreateSP(Listener, &FListener::OnComplete, 0, FString());
		int32 LambdaCalls = 0;
		FOnComplete Weak = FOnComplete::CreateWeakLambda(Listener.Get(), [&LambdaCalls](bool, const FString&) { ++LambdaCalls; });
		const FOnComplete Copy = SP; // copies share the binding and lapse with it
		EXPECT_TRUE(Copy.IsBound());
		EXPECT_EQ(Copy.GetHandle(), SP.GetHandle());

		FOnEvent Event;
		Event.AddSP(Listener.ToSharedRef(), &FListener::OnEvent);
		const FDelegateHandle WeakHandle = Event.AddWeakLambda(Listener, [&LambdaCalls](int32) { ++LambdaCalls; });
		EXPECT_TRUE(WeakHandle.IsValid());

		// The bindings hold no strong reference, so this destroys the listener and lapses all of
		// them at once.
		Listener.Reset();
		for (const FOnComplete* Delegate : std::initializer_list<const FOnComplete*>{&SP, &Weak, &Copy})
		{
			EXPECT_FALSE(Delegate->IsBound());
			EXPECT_FALSE(Delegate->ExecuteIfBound(true, TEXT("")));
		}
		// Neither handler was removed by hand; the event counts as unbound because the object
		// behind both is gone.
		EXPECT_FALSE(Event.IsBound());
		Event.Broadcast(1);
		// The lambdas touch only this local counter, so a wrongly made call would show up here.
		EXPECT_EQ(LambdaCalls, 0);
		// A delegate that has lapsed is not added.
		TSharedPtr<FListener> Gone = MakeShared<FListener>();
		// Bound while the object is alive, so it is Reset that makes it lapse before it is added.
		const FOnEvent::FDelegate Lapsed = FOnEvent::FDelegate::CreateSP(Gone, &FListener::OnEvent);
		Gone.Reset();
		EXPECT_FALSE(Event.Add(Lapsed).IsValid());
	}

	// --- multicast ---------------------------------------------------------------------------

	struct FMulticastFixture : ::testing::Test
	{
		FOnEvent Event;
		TArray<FString> Log;

		FDelegateHandle AddLogger(const TCHAR* Name)
		{
			const FString Label(Name);
			// Label is captured by value, so the handler owns its text. The fixture is captured by
			// pointer, so handlers in a copied event still write to this Log.
			return Event.AddLambda([this, Label](int32 Value) { Log.Add(FString::Printf(TEXT("%s%d"), *Label, Value)); });
		}
	};

	// The other tests rely on this order: to act before another handler, a handler must be added
	// after it.
	TEST_F(FMulticastFixture, BroadcastRunsNewestFirst)
	{
		AddLogger(TEXT("a"));
		AddLogger(TEXT("b"));
		AddLogger(TEXT("c"));
		Event.Broadcast(1);
		EXPECT_EQ(Log, (TArray<FString>{TEXT("c1"), TEXT("b1"), TEXT("a1")}));
	}

	TEST_F(FMulticastFixture, HandlerRemovingItselfRunsOnce)
	{
		AddLogger(TEXT("a"));
		// Declared first because the lambda needs the handle that AddLambda returns only
		// afterwards; capturing by reference lets it read the final value during the broadcast.
		FDelegateHandle Self;
		Self = Event.AddLambda([this, &Self](int32 Value)
							   {
								   Log.Add(FString::Printf(TEXT("self%d"), Value));
								   EXPECT_TRUE(Event.Remove(Self));
							   });
		AddLogger(TEXT("c"));
		Event.Broadcast(1);
		Event.Broadcast(2);
		// "a1" follows "self1", so removing the running handler does not make the broadcast skip
		// the older one.
		EXPECT_EQ(Log, (TArray<FString>{TEXT("c1"), TEXT("self1"), TEXT("a1"), TEXT("c2"), TEXT("a2")}));
		EXPECT_FALSE(Event.Remove(Self));
	}

	TEST_F(FMulticastFixture, HandlerRemovingTheNextOneStopsIt)
	{
		const FDelegateHandle Next = AddLogger(TEXT("next"));
		// Added second, so it runs first and removes "next" before its turn in the same broadcast.
		Event.AddLambda([this, Next](int32) { Event.Remove(Next); });
		Event.Broadcast(1);
		EXPECT_TRUE(Log.IsEmpty());
	}

	TEST_F(FMulticastFixture, HandlerAddedDuringBroadcastWaitsForTheNextOne)
	{
		bool bAdded = false;
		Event.AddLambda([this, &bAdded](int32)
						{
							if (!bAdded)
							{
								bAdded = true;
								AddLogger(TEXT("late"));
							}
						});
		Event.Broadcast(1);
		EXPECT_TRUE(Log.IsEmpty());
		Event.Broadcast(2);
		EXPECT_EQ(Log, (TArray<FString>{TEXT("late2")}));
	}

	TEST_F(FMulticastFixture, HandlerMayClearOrDestroyTheEvent)
	{
		AddLogger(TEXT("a"));
		// Runs before "a", which therefore never logs, and the lambda clears itself while it is
		// still running.
		Event.AddLambda([this](int32) { Event.Clear(); });
		Event.Broadcast(1);
		EXPECT_TRUE(Log.IsEmpty());
		EXPECT_FALSE(Event.IsBound());

		// The owner of an event may go away in one of its handlers.
		auto Owned = std::make_unique<FOnEvent>();
		Owned->AddLambda([](int32) {});
		// The empty handler is older and still due when the event is destroyed, so Broadcast must
		// not touch the event once this handler returns.
		Owned->AddLambda([&Owned](int32) { Owned.reset(); });
		Owned->Broadcast(1);
		EXPECT_EQ(Owned, nullptr);
	}

	TEST_F(FMulticastFixture, RemoveByHandleAndByObject)
	{
		TSharedRef<FListener> Listener = MakeShared<FListener>();
		FListener Other;
		Event.AddRaw(&Listener.Get(), &FListener::OnEvent);
		Event.AddSP(Listener, &FListener::OnEvent);
		Event.AddRaw(&Other, &FListener::OnEvent);
		const FDelegateHandle Lambda = AddLogger(TEXT("l"));
		EXPECT_TRUE(Event.IsBoundToObject(&Listener.Get()));

		// Matches by object, whatever the kind of binding: the raw and the shared one both go,
		// while the one on Other stays.
		EXPECT_EQ(Event.RemoveAll(&Listener.Get()), 2);
		EXPECT_FALSE(Event.IsBoundToObject(&Listener.Get()));
		EXPECT_TRUE(Event.Remove(Lambda));
		EXPECT_FALSE(Event.Remove(Lambda));
		EXPECT_FALSE(Event.Remove(FDelegateHandle()));
		Event.Broadcast(3);
		EXPECT_TRUE(Listener->Calls.IsEmpty());
		EXPECT_EQ(Other.Calls, (TArray<FString>{TEXT("event 3")}));
		EXPECT_TRUE(Log.IsEmpty());
	}

	TEST_F(FMulticastFixture, CopiesAreIndependent)
	{
		const FDelegateHandle A = AddLogger(TEXT("a"));
		FOnEvent Copy = Event;
		// Handle A came from Event but works on the copy too. Otherwise the second broadcast would
		// log "a2".
		Copy.Remove(A);
		Event.Broadcast(1);
		Copy.Broadcast(2);
		EXPECT_EQ(Log, (TArray<FString>{TEXT("a1")}));
	}

	TEST(DelegateHandle, UniqueAcrossThreadsAndResettable)
	{
		// Sized up front, so the references held by the threads stay valid, and each thread fills
		// its own vector without a lock.
		std::vector<std::vector<FDelegateHandle>> PerThread(4);
		std::vector<std::thread> Threads;
		for (auto& Handles : PerThread)
		{
			Threads.emplace_back([&Handles]
								 {
									 for (int32 I = 0; I < 500; ++I)
									 {
										 Handles.push_back(FDelegateHandle(FDelegateHandle::GenerateNewHandle));
									 }
								 });
		}
		for (std::thread& Thread : Threads)
		{
			Thread.join();
		}
		TSet<FDelegateHandle> Seen;
		for (const auto& Handles : PerThread)
		{
			for (const FDelegateHandle& Handle : Handles)
			{
				EXPECT_TRUE(Handle.IsValid());
				Seen.Add(Handle);
			}
		}
		// 4 threads with 500 handles each; a duplicate would make the set smaller.
		EXPECT_EQ(Seen.Num(), 2000);

		FDelegateHandle Handle(FDelegateHandle::GenerateNewHandle);
		Handle.Reset();
		EXPECT_FALSE(Handle.IsValid());
		EXPECT_EQ(Handle, FDelegateHandle());
	}
}
