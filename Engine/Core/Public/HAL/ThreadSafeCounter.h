// Atomic counters and flags.
#pragma once

#include "CoreTypes.h"

#include <atomic>

// Wraps std::atomic in an integer counter and a bool flag that threads can share without a lock;
// each single update is atomic, but a GetValue followed by a Set is two steps, and another thread
// may write in between.
template <typename T>
class TThreadSafeCounterBase
{
public:
	using IntegerType = T;

	TThreadSafeCounterBase() = default;
	TThreadSafeCounterBase(T Value) : Counter(Value) {}
	// Takes a snapshot of Other's value; the two counters then change independently.
	TThreadSafeCounterBase(const TThreadSafeCounterBase& Other) : Counter(Other.GetValue()) {}
	TThreadSafeCounterBase& operator=(const TThreadSafeCounterBase&) = delete;

	// Each operation returns the new value, except Set and Reset which return the old one.
	T Increment() { return ++Counter; }
	T Decrement() { return --Counter; }
	// fetch_add gives the old value, so Amount is added again: from 5, Add(3) stores 8 and returns
	// 5 + 3 = 8, whatever other threads do meanwhile.
	T Add(T Amount) { return Counter.fetch_add(Amount) + Amount; }
	T Subtract(T Amount) { return Counter.fetch_sub(Amount) - Amount; }
	T Set(T Value) { return Counter.exchange(Value); }
	T Reset() { return Counter.exchange(0); }
	T GetValue() const { return Counter.load(); }

private:
	std::atomic<T> Counter{0};
};

using FThreadSafeCounter = TThreadSafeCounterBase<int32>;
using FThreadSafeCounter64 = TThreadSafeCounterBase<int64>;

class FThreadSafeBool
{
public:
	FThreadSafeBool(bool bValue = false) : Value(bValue) {}
	FThreadSafeBool(const FThreadSafeBool& Other) : Value(static_cast<bool>(Other)) {}
	FThreadSafeBool& operator=(bool bNew)
	{
		Value.store(bNew);
		return *this;
	}
	// Written out because the atomic member deletes the implicit copy assignment; the load from
	// Other and the store here are separate steps.
	FThreadSafeBool& operator=(const FThreadSafeBool& Other)
	{
		Value.store(static_cast<bool>(Other));
		return *this;
	}
	operator bool() const { return Value.load(); }
	bool operator==(bool bOther) const { return Value.load() == bOther; }
	// Sets the new value and returns the previous one.
	bool AtomicSet(bool bNew) { return Value.exchange(bNew); }

private:
	std::atomic<bool> Value;
};
