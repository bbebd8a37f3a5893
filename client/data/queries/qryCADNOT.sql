select
 v.controle, v.cadnot_ic, v.nota, v.data, v.vend, v.clie, v.desconto,
 v.pecv, v.pect, v.valo, v.hora, v.frete,
 c.nome
from
 cadnot v
 inner join cadcli c
 on c.numero = v.clie
where
 v.clie = :cliente
 and
 v.data between :ini and :fim
order by
 v.data desc