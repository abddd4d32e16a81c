// Placeholder until the text streams arrive.
