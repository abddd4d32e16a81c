// Placeholder until the card vocabulary arrives.
