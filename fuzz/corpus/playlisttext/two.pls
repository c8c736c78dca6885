[playlist]
File2=/m/two.mp3
Title1=One
File1=one.mp3
NumberOfEntries=2
